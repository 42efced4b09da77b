#include "app/commands/slave_log_forwarder.hpp"

#include <chrono>

#include "modbus/types/json_forms.hpp"

namespace qv::commands {

namespace {

using namespace std::chrono_literals;

// How long the forwarder looks away once the queue runs dry before it parks. A busy
// slave queues entries the whole time; without the pause every single entry would wake
// the forwarder (a thread hand-off on the request path). An event is late by at most this.
constexpr auto kGatherPause = 1ms;

Task<void> forward(Receiver<modbus::SlaveLogEntry> log_rx, EventSink& events) {
    // A failed emit (the page is gone) drops that event only. Each entry is its own event.
    auto emit = [&](const modbus::SlaveLogEntry& e) { events.emit(kSlaveLogEvent, modbus::to_json(e)); };
    asio::steady_timer pause(co_await asio::this_coro::executor);
    while (auto first = co_await log_rx.recv()) {
        emit(*first);
        for (;;) {
            auto more = log_rx.take_all();
            if (more.empty()) {
                pause.expires_after(kGatherPause);
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                more = log_rx.take_all();
                if (more.empty()) break;  // quiet: park in recv() until the next entry
            }
            for (const auto& e : more) emit(e);
        }
    }
}

}  // namespace

void spawn_slave_log_forwarder(asio::any_io_executor executor, Receiver<modbus::SlaveLogEntry> log_rx,
                               EventSink& events) {
    asio::co_spawn(executor, forward(std::move(log_rx), events), asio::detached);
}

}  // namespace qv::commands
