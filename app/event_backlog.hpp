#pragma once
// What the back end's events may cost while their reader is slow or has stopped (a
// script that no longer reads, a page busy drawing): events wait up to a bound, then are
// dropped and counted, and the count of a spell of drops is told once there is room
// again. Replies to commands are never held to it: a caller waits for each of them.
// Not thread-safe; the sink that owns one guards it with its own lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"

namespace qv {

// {"count": n, "message": "Output: 12,345 events dropped, the reader is too slow"}
inline constexpr std::string_view kEventsDroppedEvent = "events-dropped";
inline constexpr std::size_t kEventBacklogBytes = 4 * 1024 * 1024;

class EventBacklog {
public:
    explicit EventBacklog(std::size_t limit_bytes = kEventBacklogBytes) : limit_(limit_bytes) {}

    // Whether `waiting` bytes of output already held leave room for more events. A sink
    // that is full says so (EventSink::congested), so producers that can wait do.
    bool full(std::size_t waiting) const { return waiting >= limit_; }
    // Whether `events` more may join what is waiting; when not, they count as dropped.
    bool admit(std::size_t waiting, std::size_t events);
    // The payload of one "events-dropped" event for the drops so far, which it clears;
    // nothing when none were dropped. Taken once there is room again.
    std::optional<Json> take_report();

private:
    std::size_t limit_;
    std::uint64_t dropped_ = 0;
};

// 12345 -> "12,345"
std::string grouped_count(std::uint64_t n);

}  // namespace qv
