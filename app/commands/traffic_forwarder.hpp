#pragma once
// The task that carries one master session's traffic log to the page.
#include "app/event_sink.hpp"
#include "app/master_slot.hpp"
#include "modbus/client/modbus_client.hpp"

namespace qv::commands {

// Waits until `predecessor` closes (the previous session's forwarder has finished), then
// emits every entry as a "traffic-log" event in queue order, ignoring failed emissions.
// While entries keep coming it collects them once a millisecond rather than being woken
// for each. Ends when the queue is closed and empty; `ended` is released then.
Task<void> forward_traffic(modbus::TrafficReceiver entries, Receiver<ForwarderEnded> predecessor,
                           Sender<ForwarderEnded> ended, EventSink& events);

}  // namespace qv::commands
