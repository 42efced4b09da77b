/*
 * Turns connection states into text, builds a session's settings from either kind of options, and
 * works out how long to wait before each reconnect attempt.
 */
#include "modbus/client/session_health.hpp"

#include <algorithm>

namespace qv::modbus {

const char* to_text(LinkState s) {
    switch (s) {
        case LinkState::Connecting: return "connecting";
        case LinkState::Connected: return "connected";
        case LinkState::Lost: return "lost";
        case LinkState::Reconnecting: return "reconnecting";
        case LinkState::Disconnected: return "disconnected";
    }
    return "disconnected";
}

SessionSettings SessionSettings::from(const ModbusConfig& c) {
    // Filled by position, so the values must follow the order in which SessionSettings declares
    // its fields; the other from() relies on it too.
    return {std::chrono::milliseconds(c.timeout_ms), c.retries, c.auto_reconnect, c.lost_after_timeouts,
            c.write_function, std::chrono::seconds(c.reconnect_max_s), c.ip + ":" + std::to_string(c.port)};
}

SessionSettings SessionSettings::from(const SessionOptions& o, std::string peer) {
    return {std::chrono::milliseconds(o.timeout_ms), o.retries, o.auto_reconnect, o.lost_after_timeouts,
            o.write_function, std::chrono::seconds(o.reconnect_max_s), std::move(peer)};
}

std::chrono::seconds reconnect_delay(unsigned attempt, std::chrono::seconds longest) {
    // 2^9 s passes the largest setting (300 s): no more doublings are needed.
    const unsigned doublings = std::min(attempt == 0 ? 0u : attempt - 1, 9u);
    // Attempt 4 makes 3 doublings, 8 s; attempt 5 makes 16 s, cut to 10 when `longest` is 10. A
    // `longest` of zero still leaves a pause of 1 s.
    return std::min(std::chrono::seconds(1u << doublings), std::max(longest, std::chrono::seconds(1)));
}

}  // namespace qv::modbus
