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
// A stop cancels the wait (running_task.hpp); a wake-up that came just before it is
// seen by the check after the wait, so the task ends there without writing.
Task<void> run_ticks(Simulation sim, SlaveStore store, Clock::time_point start, Clock::duration interval,
                     SharedSimulationValues published, SharedSimulationLocks locks,
                     SharedRegisterIncrements increments, TickReport report) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    Clock::time_point due = start;
    for (;;) {
        timer.expires_at(due);
        auto [ec] = co_await timer.async_wait(use_tuple);
        const bool stopping = co_await stop_requested();
        if (ec || stopping) co_return;
        due = advance(due, interval);
        locks->apply_to(sim.profile);
        sim.read_setpoints(store);
        sim.tick_values();
        std::size_t changed = sim.write_to_slave(store);
        if (store) changed += increments->apply(*store);
        published->replace(sim.values);
        if (report) report(changed);
    }
}

}  // namespace

RunningSimulation start_simulation(Simulation sim, SlaveStore store, std::uint64_t interval_ms,
                                   asio::any_io_executor executor, TickReport report) {
    auto values = std::make_shared<SimulationValues>(sim.values);
    auto locks = std::make_shared<SimulationLocks>(sim.profile);
    auto increments = std::make_shared<RegisterIncrements>();
    sim.write_to_slave(store);
    auto ticks = spawn_stoppable(executor, run_ticks(std::move(sim), std::move(store), Clock::now(),
                                                     interval_of(interval_ms), values, locks, increments,
                                                     std::move(report)));
    return RunningSimulation{std::move(ticks), std::move(values), std::move(locks), std::move(increments)};
}

}  // namespace qv::modbus
