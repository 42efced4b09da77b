#include "app/commands/slave_log_forwarder.hpp"

#include "modbus/types/json_forms.hpp"

namespace qv::commands {

namespace {

Task<void> forward(Receiver<modbus::SlaveLogEntry> log_rx, EventSink& events) {
    while (auto entry = co_await log_rx.recv()) {
        // A failed emit (the page is gone) drops that event only.
        events.emit(kSlaveLogEvent, modbus::to_json(*entry));
        // Whatever piled up meanwhile is taken in one go, so a busy slave's connections
        // meet the forwarder at the queue's lock once per batch instead of once per entry.
        // Each entry is still its own event.
        for (auto& more : log_rx.take_all()) events.emit(kSlaveLogEvent, modbus::to_json(more));
    }
}

}  // namespace

void spawn_slave_log_forwarder(asio::any_io_executor executor, Receiver<modbus::SlaveLogEntry> log_rx,
                               EventSink& events) {
    asio::co_spawn(executor, forward(std::move(log_rx), events), asio::detached);
}

}  // namespace qv::commands
