// The tick task: immediate first tick, catch-up after a late start, and a stop that ends
// the task without another write. Most cases drive an io_context on the test's thread and
// count the ticks the task reports.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "modbus/server/slave_state.hpp"
#include "modbus/simulator/tick_task.hpp"
#include "support/store_writes.hpp"

namespace qv::modbus {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One gauge at address 0: three draws per tick (two for the model, one for the gauge).
Simulation one_gauge() {
    SimRegisterDef d;
    d.name = "U";
    d.unit = "";
    d.initial = 230.5;
    d.min = 0;
    d.max = 1000;
    d.drift = 1;
    SimDeviceProfile p;
    p.registers.push_back(d);
    return Simulation(std::move(p));
}

// The ticks a task has reported so far.
struct TickCount {
    std::atomic<long> ticks{0};
    TickReport report() {
        return [this](std::size_t) { ++ticks; };
    }
    long operator()() const { return ticks.load(); }
};

// Most ticks that can be due after `elapsed` when the first is due at once.
long due_by(Clock::duration elapsed, std::chrono::milliseconds interval) { return elapsed / interval + 1; }

TEST(SimulatorTickTask, StartWritesStartValuesAndTheFirstTickComesAtOnce) {
    asio::io_context io;
    auto store = std::make_shared<SlaveState>(4);
    TickCount reported;
    auto sim = start_simulation(one_gauge(), store, 3'600'000, io.get_executor(), reported.report());

    // Before the run time has run anything: the start values are in place.
    EXPECT_EQ(store->read_range(0, 2), (std::vector<std::uint16_t>{0x4366, 0x8000}));
    EXPECT_EQ(sim.values->copy(), std::vector<double>{230.5});
    ASSERT_TRUE(sim.ticks);
    EXPECT_EQ(reported(), 0);

    const auto give_up = Clock::now() + 5s;
    while (reported() == 0 && Clock::now() < give_up) io.run_for(10ms);
    io.run_for(50ms);
    EXPECT_EQ(reported(), 1) << "one tick at once, the next an hour later";
    EXPECT_NE(sim.values->copy(), std::vector<double>{230.5});
    EXPECT_NE(store->read_range(0, 2), (std::vector<std::uint16_t>{0x4366, 0x8000}));
}

TEST(SimulatorTickTask, MissedTicksRunBackToBackAndAStopEndsTheTaskWithoutWriting) {
    constexpr auto interval = 200ms;
    asio::io_context io;
    auto store = std::make_shared<SlaveState>(4);
    const auto start = Clock::now();
    TickCount reported;
    auto sim = start_simulation(one_gauge(), store, interval.count(), io.get_executor(), reported.report());

    // Nobody runs the task for five intervals: the six ticks due by then (0, 200, ...,
    // 1000 ms) must all come in much less than one further interval.
    std::this_thread::sleep_for(5 * interval + 50ms);
    const auto catch_up_until = Clock::now() + 150ms;
    while (reported() < 6 && Clock::now() < catch_up_until) io.run_for(10ms);
    const long ticks = reported();
    EXPECT_GE(ticks, 6);
    EXPECT_LE(ticks, due_by(Clock::now() - start, interval)) << "due times count from the start";

    // Stop, let a tick fall due while the stop is on its way to the task, and load
    // something else into the registers once the stop has returned.
    const auto published = sim.values->copy();
    auto stopped = asio::co_spawn(io, sim.ticks.stop_and_wait(), asio::use_future);
    std::this_thread::sleep_for(2 * interval);
    const auto give_up = Clock::now() + 5s;
    while (stopped.wait_for(0s) != std::future_status::ready && Clock::now() < give_up) io.run_for(10ms);
    ASSERT_EQ(stopped.wait_for(0s), std::future_status::ready) << "the stop returns once the task has ended";
    test::master_write(store, 0, std::vector<std::uint16_t>{0xBEEF, 0xCAFE});
    while (!io.stopped() && Clock::now() < give_up) io.run_for(10ms);

    EXPECT_EQ(reported(), ticks) << "no tick after the stop";
    EXPECT_EQ(store->read_range(0, 2), (std::vector<std::uint16_t>{0xBEEF, 0xCAFE}));
    EXPECT_EQ(sim.values->copy(), published);
    EXPECT_TRUE(io.stopped()) << "the task ended, leaving the run time without work";
    EXPECT_EQ(store.use_count(), 1);
    EXPECT_EQ(sim.values.use_count(), 1);
}

// On the real multi-threaded run time: ticks keep arriving, and after a stop the task lets
// go of the store and never writes again.
TEST(SimulatorTickTask, RunsOnTheWorkerPoolUntilStopped) {
    WorkerPool pool(2);
    auto store = std::make_shared<SlaveState>(2);
    auto sim = start_simulation(one_gauge(), store, 5, pool.executor());

    int changes = 0;
    auto last = sim.values->copy();
    const auto give_up = Clock::now() + 10s;
    while (changes < 3 && Clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
        auto now = sim.values->copy();
        if (now != last) ++changes;
        last = std::move(now);
    }
    EXPECT_EQ(changes, 3);

    auto stopped = asio::co_spawn(pool.executor(), sim.ticks.stop_and_wait(), asio::use_future);
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    // The task has let go of both: nothing can write into them any more.
    EXPECT_EQ(store.use_count(), 1) << "the task still holds the store";
    EXPECT_EQ(sim.values.use_count(), 1) << "the task still holds the values";
}

}  // namespace
}  // namespace qv::modbus
