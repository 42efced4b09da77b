#pragma once
// The task that carries one master session's traffic log to the page.
#include "app/event_sink.hpp"
#include "app/master_slot.hpp"
#include "modbus/client/modbus_client.hpp"

namespace qv::commands {

// Waits until `predecessor` (the previous session's forwarder) has ended, then emits every
// entry as a "traffic-log" event in queue order, ignoring failed emissions. While entries
// keep coming it collects them once a millisecond rather than being woken for each. Ends
// when the queue is closed and empty, not by a stop (which only cuts a pause short).
Task<void> forward_traffic(modbus::TrafficReceiver entries, RunningTask predecessor, EventSink& events);

}  // namespace qv::commands
