#include "app/commands/slave_log_forwarder.hpp"

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "app/event_backlog.hpp"
#include "modbus/types/json_forms.hpp"
#include "platform/clock.hpp"

namespace qv::commands {

namespace {

using namespace std::chrono_literals;

// How long the forwarder gathers entries between two batches while they keep coming; it
// parks once a pause brings none. Without the pause every entry, or every few, would wake
// the forwarder (a thread hand-off on the request path) and cost the host a write. The
// first entry after a quiet spell goes at once; the others are late by at most this.
constexpr auto kGatherPause = 1ms;
// How often a forwarder held up by a congested sink looks again.
constexpr auto kCongestedPause = 5ms;

Task<void> forward(Receiver<modbus::SlaveLogEntry> log_rx, EventSink& events) {
    // A failed emit (the page is gone) drops that event only. Each entry is its own event;
    // the entries of one batch are handed over together.
    auto emit = [&](const modbus::SlaveLogEntry& e) { events.emit(kSlaveLogEvent, modbus::to_json(e)); };
    std::vector<Json> batch;
    auto emit_all = [&](const std::deque<modbus::SlaveLogEntry>& entries) {
        batch.clear();
        for (const auto& e : entries) batch.push_back(modbus::to_json(e));
        events.emit_all(kSlaveLogEvent, batch);
    };
    // Records the full queue dropped are added up while they keep coming (a spell) and
    // reported once, when a batch arrives with no new drops or the queue closes.
    std::uint64_t spell = 0;
    auto account = [&](bool closing) {
        const std::uint64_t dropped = log_rx.take_dropped();
        spell += dropped;
        if (spell == 0 || (dropped > 0 && !closing)) return;
        emit(modbus::SlaveLogEntry{unix_millis_now(), 0, 0, 0, dropped_records_message(spell), modbus::SlaveLogKind::Error});
        spell = 0;
    };
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (;;) {
        // Awaited into a named value, not in the loop's head: README "g++ 12 and coroutines".
        auto first = co_await log_rx.recv();
        if (!first) break;
        emit(*first);
        account(false);
        for (;;) {
            pause.expires_after(kGatherPause);
            co_await pause.async_wait(use_tuple);
            // While the sink is full the records stay in the bounded queue, which drops
            // and counts what does not fit, and the slave serves on unslowed.
            while (events.congested()) {
                pause.expires_after(kCongestedPause);
                co_await pause.async_wait(use_tuple);
            }
            auto more = log_rx.take_all();
            if (more.empty()) {
                // Quiet: a spell of drops that ended with the traffic is told now, not at
                // the next record, which may be long in coming.
                account(true);
                break;  // park in recv() until the next entry
            }
            emit_all(more);
            account(false);
        }
    }
    account(true);
}

}  // namespace

std::string dropped_records_message(std::uint64_t count) {
    return "Slave log: " + grouped_count(count) + (count == 1 ? " record" : " records") + " dropped, the reader is too slow";
}

void spawn_slave_log_forwarder(asio::any_io_executor executor, Receiver<modbus::SlaveLogEntry> log_rx,
                               EventSink& events) {
    asio::co_spawn(executor, forward(std::move(log_rx), events), asio::detached);
}

}  // namespace qv::commands
