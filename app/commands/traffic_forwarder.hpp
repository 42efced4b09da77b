#pragma once
// The task that carries one master session's traffic log to the page.
#include <cstdint>
#include <string>

#include "app/event_sink.hpp"
#include "app/master_slot.hpp"
#include "modbus/client/modbus_client.hpp"

namespace qv::commands {

// Whose traffic a forwarder carries: every entry names its device and the far end as it
// really is ("peer_address" and "peer_port" for TCP, the serial port's name and no port
// for a line), so that a capture of several devices keeps them apart.
struct TrafficOrigin {
    std::string device;
    std::string peer_address;
    std::uint16_t peer_port = 0;  // 0: a serial line
};

// Waits until `predecessor` (the previous session's forwarder) has ended, then emits every
// entry as a "traffic-log" event in queue order, ignoring failed emissions. While entries
// keep coming it collects them once a millisecond rather than being woken for each. Ends
// when the queue is closed and empty, not by a stop (which only cuts a pause short).
Task<void> forward_traffic(modbus::TrafficReceiver entries, RunningTask predecessor, EventSink& events,
                           TrafficOrigin origin = {std::string("default"), {}, 0});

}  // namespace qv::commands
