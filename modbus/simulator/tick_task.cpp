#include "modbus/simulator/tick_task.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qv::modbus {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration interval_of(std::uint64_t interval_ms) {
    constexpr auto max_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max()).count();
    const auto ms = std::clamp<std::uint64_t>(interval_ms, 1, static_cast<std::uint64_t>(max_ms));
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

// The next due time, saturating instead of overflowing for absurdly long intervals.
Clock::time_point advance(Clock::time_point due, Clock::duration interval) {
    if (due > Clock::time_point::max() - interval) return Clock::time_point::max();
    return due + interval;
}

// Due times count from `start` (the launch), not from each wake-up, so a task that runs
// late catches up with back-to-back ticks instead of drifting.
Task<void> run_ticks(Simulation sim, SlaveStore store, Clock::time_point start, Clock::duration interval,
                     RunningFlag running, SharedSimulationValues published) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    Clock::time_point due = start;
    while (running->load(std::memory_order_acquire)) {
        timer.expires_at(due);
        auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;  // the run time is going away
        // A stop that came during the wait ends the task before it writes, so a stopped
        // simulation never lands on top of whatever was loaded after it.
        if (!running->load(std::memory_order_acquire)) co_return;
        due = advance(due, interval);
        sim.tick_values();
        if (!sim.write_to_slave_while(store, *running)) co_return;
        published->replace(sim.values);
    }
}

}  // namespace

RunningSimulation start_simulation(Simulation sim, SlaveStore store, std::uint64_t interval_ms,
                                   asio::any_io_executor executor) {
    RunningSimulation handles{std::make_shared<std::atomic<bool>>(true),
                              std::make_shared<SimulationValues>(sim.values)};
    sim.write_to_slave(store);
    asio::co_spawn(executor,
                   run_ticks(std::move(sim), std::move(store), Clock::now(), interval_of(interval_ms), handles.running,
                             handles.values),
                   asio::detached);
    return handles;
}

void stop_simulation(const RunningFlag& running) {
    if (running) running->store(false, std::memory_order_release);
}

}  // namespace qv::modbus
