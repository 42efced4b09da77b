// One simulation tick of a 10,000-definition profile: time and allocations per tick.
//
// Usage: cmake --build <build> --target bench_sim_tick
//    or: <build>/bench/sim_tick_bench [ticks]     (default 20000)
//
// "direct" calls tick_values, write_to_slave and publishes the copy, as the task does;
// "task" runs the real tick task on an io_context that starts late, so its ticks come
// back to back. Allocations are counted by the replaced global operator new below; the
// target is none beyond the one copy of the values.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "support/bench_result.hpp"
#include "modbus/simulator/tick_task.hpp"

namespace {
std::atomic<long> g_allocations{0};
}

// Kept out of line: inlined into callers, GCC pairs the free() with the new-expression
// and warns of a mismatch.
#define QV_COUNTED __attribute__((noinline))
QV_COUNTED void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
QV_COUNTED void* operator new[](std::size_t n) { return ::operator new(n); }
QV_COUNTED void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
QV_COUNTED void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
QV_COUNTED void operator delete(void* p) noexcept { std::free(p); }
QV_COUNTED void operator delete[](void* p) noexcept { std::free(p); }
QV_COUNTED void operator delete(void* p, std::size_t) noexcept { std::free(p); }
QV_COUNTED void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace qv::modbus;
using Clock = std::chrono::steady_clock;
constexpr int kDefinitions = 10'000;

SimDeviceProfile big_profile() {
    const char* units[] = {"A", "W", "VA", "var", "V", "kV", "Hz", "kW", "°C"};
    SimDeviceProfile p;
    p.id = "bench";
    p.base_address = 0;
    for (int i = 0; i < kDefinitions; ++i) {
        SimRegisterDef d;
        d.name = "q" + std::to_string(i);
        d.unit = units[i % 9];
        d.initial = 100 + i % 50;
        d.min = 0;
        d.max = 1000;
        d.drift = 0.5;
        d.is_counter = i % 5 == 4;
        d.counter_rate = 2.5;
        p.registers.push_back(d);
    }
    return p;  // 8,000 gauges and 2,000 counters: 24,000 words
}

void direct(int ticks) {
    auto store = std::make_shared<SlaveState>(65535);
    Simulation sim(big_profile());
    SimulationValues published(sim.values);
    for (int i = 0; i < 200; ++i) {  // warm caches
        sim.tick_values();
        sim.write_to_slave(store);
        published.replace(sim.values);
    }
    std::vector<double> per_tick_us;
    per_tick_us.reserve(ticks);
    const long allocations_before = g_allocations.load();
    for (int i = 0; i < ticks; ++i) {
        const auto t0 = Clock::now();
        sim.tick_values();
        sim.write_to_slave(store);
        published.replace(sim.values);
        per_tick_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const long allocations = g_allocations.load() - allocations_before;
    std::sort(per_tick_us.begin(), per_tick_us.end());
    std::printf("direct: %d ticks of %d definitions: median %.1f us, p99 %.1f us, min %.1f us per tick; "
                "%.3f allocations per tick\n",
                ticks, kDefinitions, per_tick_us[ticks / 2], per_tick_us[ticks * 99 / 100], per_tick_us[0],
                double(allocations) / ticks);
    bench::record({"sim_tick", "one tick of 10,000 definitions: median", per_tick_us[ticks / 2], "us"});
    bench::record({"sim_tick", "one tick of 10,000 definitions: p99", per_tick_us[ticks * 99 / 100], "us"});
    bench::record({"sim_tick", "allocations per tick, direct (the values' copy may take one)",
                   double(allocations) / ticks, "allocations", "", 0, "<= 1"});
}

void task() {
    asio::io_context io;
    auto store = std::make_shared<SlaveState>(65535);
    long reported = 0;  // the task reports each tick on this thread, inside io.run_for
    auto sim = start_simulation(Simulation(big_profile()), store, 1, io.get_executor(),
                                [&reported](std::size_t) { ++reported; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    io.run_for(std::chrono::milliseconds(20));  // first ticks: the task's frames and buffers settle
    const long ticks_warm = reported;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let ~500 ticks fall due
    const long allocations_before = g_allocations.load();
    const auto t0 = Clock::now();
    io.run_for(std::chrono::milliseconds(300));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const long allocations = g_allocations.load() - allocations_before;
    sim.ticks.stop();
    const long ticks = reported - ticks_warm;
    std::printf("task:   %ld ticks in %.0f ms of running (catching up, then at 1 ms); "
                "%.3f allocations per tick\n",
                ticks, ms, ticks ? double(allocations) / ticks : 0.0);
    bench::record({"sim_tick", "allocations per tick, tick task (the values' copy may take one)",
                   ticks ? double(allocations) / ticks : 0.0, "allocations", "", 0, "<= 1"});
}

}  // namespace

int main(int argc, char** argv) {
    const int ticks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    direct(ticks);
    task();
}
