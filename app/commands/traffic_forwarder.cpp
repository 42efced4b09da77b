#include "app/commands/traffic_forwarder.hpp"

#include "modbus/types/json_forms.hpp"

namespace qv::commands {

Task<void> forward_traffic(modbus::TrafficReceiver entries, Receiver<ForwarderEnded> predecessor,
                           [[maybe_unused]] Sender<ForwarderEnded> ended, EventSink& events) {
    if (predecessor)
        while (co_await predecessor.recv()) {
        }
    while (auto entry = co_await entries.recv()) events.emit(kTrafficLogEvent, modbus::to_json(*entry));
    // `ended` goes with this frame: the next session's forwarder may start emitting.
}

}  // namespace qv::commands
