#pragma once
// The one way the back end pushes records to whoever shows them (the window or the
// headless host). Callable from any thread; events of one caller arrive in call order.
#include <span>
#include <string_view>

#include "platform/json/value.hpp"

namespace qv {

inline constexpr std::string_view kTrafficLogEvent = "traffic-log";
inline constexpr std::string_view kSlaveLogEvent = "slave-log";
// {"probed": n, "total": 254} as each probe of a scan ends.
inline constexpr std::string_view kScanProgressEvent = "scan-progress";
inline constexpr std::string_view kConnectionStateEvent = "connection-state";

class EventSink {
public:
    virtual ~EventSink() = default;
    // Returns false when the event could not be delivered; callers ignore that and go on.
    virtual bool emit(std::string_view event, const Json& payload) = 0;
    // Several events of one name, in order. A sink may deliver them together (the headless
    // host writes them in one go, not one write per event); by default each goes alone.
    virtual void emit_all(std::string_view event, std::span<const Json> payloads) {
        for (const auto& p : payloads) emit(event, p);
    }
    // The sink holds as many events as it may for a slow reader, and drops what comes
    // next. A producer with a bounded queue of its own waits while this is so, leaving
    // the records in its queue, which counts its own drops.
    virtual bool congested() const { return false; }
};

}  // namespace qv
