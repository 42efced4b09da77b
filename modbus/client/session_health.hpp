#pragma once
// What a master session reports about its connection, and the settings that decide when
// a connection counts as lost and how soon it is tried again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "modbus/types/records.hpp"

namespace qv::modbus {

enum class LinkState { Connecting, Connected, Lost, Reconnecting, Disconnected };

// "connecting", "connected", "lost", "reconnecting", "disconnected".
const char* to_text(LinkState s);

struct LinkStateChange {
    LinkState state = LinkState::Connected;
    std::string detail;
    std::uint64_t retry_in_ms = 0;  // Lost with a reconnect pending: when it is tried; else 0
};

// Called on the session's strand, in the order the changes happen.
using LinkStateObserver = std::function<void(const LinkStateChange&)>;

struct SessionSettings {
    std::chrono::milliseconds timeout{5000};
    unsigned retries = 0;
    bool auto_reconnect = true;
    unsigned lost_after_timeouts = 3;
    WriteFunction write_function = WriteFunction::Multiple;
    std::chrono::seconds reconnect_max{10};  // the back-off grows up to this pause
    std::string peer;  // "ip:port" or the port's name, for the texts

    static SessionSettings from(const ModbusConfig& c);
    static SessionSettings from(const SessionOptions& o, std::string peer);
};

// The pause before reconnect attempt n (1-based): 1, 2, 4, 8 ... seconds, at most `longest`.
std::chrono::seconds reconnect_delay(unsigned attempt, std::chrono::seconds longest);

}  // namespace qv::modbus
