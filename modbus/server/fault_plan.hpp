#pragma once
// Faults a tester sets on a served unit, in front of its request service: answers held
// back, requests left unanswered, exceptions, a device busy after each write, and a
// connection closed after some requests, answers with a wrong transaction id. At most
// one fault of each kind is set on a unit; setting one again replaces it.
//
// decide() is the pure part: what a list of faults makes of one request at a time, given
// the random state. FaultPlan holds a unit's list for the serving loops and the commands
// at once; a unit without faults costs one atomic load per request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modbus/codec/pdu.hpp"
#include "modbus/types/records.hpp"
#include "platform/mpsc_queue.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

enum class FaultKind : std::uint8_t { Delay, Drop, Exception, Busy, CloseAfter, WrongTransaction };

// "delay", "drop", "exception", "busy", "close_after", "wrong_transaction".
std::string_view fault_kind_name(FaultKind kind);
std::optional<FaultKind> fault_kind_from(std::string_view name);

// Longest hold of one answer: far past any master's timeout.
inline constexpr std::uint32_t max_fault_delay_ms = 60'000;

struct Fault {
    FaultKind kind = FaultKind::Delay;
    // Delay: uniform in min_ms..max_ms (equal for a fixed delay).
    std::uint32_t min_ms = 0;
    std::uint32_t max_ms = 0;
    // Delay and Exception: only requests of this function, touching first..last.
    std::optional<std::uint8_t> function;
    std::optional<std::uint16_t> first;
    std::optional<std::uint16_t> last;
    // Drop: the share of requests left unanswered, 0..1, drawn from `seed`.
    double fraction = 0;
    std::uint64_t seed = 0;
    // Exception: the code answered, 1..11.
    std::uint8_t code = 0;
    // Busy: exception 06 for this long after each write served.
    double seconds = 0;
    // CloseAfter: a connection is closed once it was answered this many requests.
    std::uint32_t requests = 0;
};

// Why the fault cannot be set, in the user's words; nothing when it can.
Result<void> check_fault(const Fault& fault);
// "delay 50-300 ms on function 3, addresses 0..99", for the log and the page.
std::string describe_fault(const Fault& fault);

// What a request looks like to the faults.
struct RequestFacts {
    std::uint8_t function = 0;
    std::uint16_t first = 0;
    std::uint16_t quantity = 1;
    bool write = false;
};
RequestFacts facts_of(const Request& request);

// What the faults make of one request.
struct FaultVerdict {
    bool drop = false;                           // no answer at all
    std::optional<ExceptionCode> exception;      // answered with this instead of the tables
    std::chrono::milliseconds delay{0};          // the answer leaves this much later
    std::uint32_t close_after = 0;               // requests a connection gets before it is closed
    bool wrong_transaction = false;              // TCP: the answer carries another transaction id
    std::string log;                             // what acted, for the slave log; empty when nothing did
    bool error = false;                          // the log record is an error (not info)
};

using FaultClock = std::chrono::steady_clock;

// The state decide() draws on and keeps between requests.
struct FaultState {
    std::mt19937_64 random{0};
    FaultClock::time_point busy_until{};
};

FaultVerdict decide(std::span<const Fault> faults, const RequestFacts& request, FaultClock::time_point now,
                    FaultState& state);
// A write was served at `now`: a busy fault starts its time.
void note_write(std::span<const Fault> faults, FaultClock::time_point now, FaultState& state);

class FaultPlan {
public:
    FaultPlan(std::uint8_t unit_id, Sender<SlaveLogEntry> log_tx) : unit_id_(unit_id), log_tx_(std::move(log_tx)) {}

    // The check every request makes first.
    bool any() const { return any_.load(std::memory_order_acquire); }

    // Sets the fault (replacing one of its kind); answers the faults now set.
    Result<std::vector<Fault>> set(const Fault& fault);
    // Clears one kind, or every fault; answers the faults left.
    std::vector<Fault> clear(std::optional<FaultKind> kind);
    std::vector<Fault> list() const;

    // The verdict on one request, logged when a fault acted.
    FaultVerdict decide(const Request& request);
    void wrote();
    // A record in the slave's log naming the unit.
    void log(std::string message, bool error) const;

private:
    std::uint8_t unit_id_;
    Sender<SlaveLogEntry> log_tx_;
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    FaultState state_;
    std::atomic<bool> any_{false};
};

}  // namespace qv::modbus
