// The simulation commands against a running slave: what a load, a start and a stop put
// into the registers and into "sim_read_values", and the errors of each state.
#include <bit>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::SlaveHarness;

struct Gauge {
    double initial = 0;
    double min = 0;
    double max = 1000;
    double drift = 0;
    bool locked = false;
};

std::string gauge_json(const Gauge& g) {
    return R"({"name": "U", "unit": "", "description": "", "initial": )" + std::to_string(g.initial) +
           R"(, "min": )" + std::to_string(g.min) + R"(, "max": )" + std::to_string(g.max) + R"(, "drift": )" +
           std::to_string(g.drift) + R"(, "isCounter": false, "counterRate": 0, "locked": )" +
           (g.locked ? "true" : "false") + "}";
}

std::string profile_json(int base, const std::vector<Gauge>& gauges) {
    std::string regs;
    for (const auto& g : gauges) regs += (regs.empty() ? "" : ", ") + gauge_json(g);
    return R"({"id": "t", "manufacturer": "m", "model": "x", "description": "", "baseAddress": )" +
           std::to_string(base) + R"(, "registers": [)" + regs + "]}";
}

std::string load_args(int base, const std::vector<Gauge>& gauges) {
    return R"({"profile": )" + profile_json(base, gauges) + "}";
}

std::string start_args(int base, const std::vector<Gauge>& gauges, int interval_ms) {
    return R"({"profile": )" + profile_json(base, gauges) + R"(, "intervalMs": )" + std::to_string(interval_ms) + "}";
}

std::vector<double> values(SlaveHarness& h) {
    auto r = h.cmd("sim_read_values");
    EXPECT_TRUE(r) << r.error();
    return r ? r->get<std::vector<double>>() : std::vector<double>{};
}

// The gauge at register `at`, as a master would decode it (single precision, high word first).
float gauge_at(SlaveHarness& h, int at) {
    auto r = h.cmd("slave_read_registers", R"({"start": )" + std::to_string(at) + R"(, "count": 2})");
    EXPECT_TRUE(r && r->size() == 2);
    if (!r || r->size() != 2) return -1;
    const auto bits = ((*r)[0].get<std::uint32_t>() << 16) | (*r)[1].get<std::uint32_t>();
    return std::bit_cast<float>(bits);
}

TEST(SimCommands, LoadPutsTheStartValuesInTheRegistersAtOnceAndNothingTicks) {
    SlaveHarness h;
    EXPECT_EQ(h.cmd("sim_load_profile", load_args(0, {{230.5}})).error(), "Slave not running");
    EXPECT_EQ(h.cmd("sim_read_values").error(), "No profile loaded");

    ASSERT_NE(h.start(100), 0);
    ASSERT_TRUE(h.cmd("sim_load_profile", load_args(0, {{.initial = 230.5, .drift = 5}})));
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 0, "count": 2})"), Json::parse("[17254, 32768]"));
    EXPECT_EQ(values(h), std::vector<double>{230.5});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(values(h), std::vector<double>{230.5});
    EXPECT_EQ(gauge_at(h, 0), 230.5f);
}

TEST(SimCommands, StartRefusesAZeroIntervalAndAMissingSlaveWithoutChangingAnything) {
    SlaveHarness h;
    EXPECT_EQ(h.cmd("sim_start", start_args(0, {{1}}, 100)).error(), "Slave not running");
    ASSERT_NE(h.start(10), 0);
    EXPECT_EQ(h.cmd("sim_start", start_args(0, {{1}}, 0)).error(), "Invalid interval: intervalMs must be at least 1");
    EXPECT_EQ(h.cmd("sim_read_values").error(), "No profile loaded");
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 0, "count": 2})"), Json::parse("[0, 0]"));
    EXPECT_EQ(h.cmd("sim_stop")->dump(), "null") << "nothing running";
}

TEST(SimCommands, ValuesMoveEveryIntervalAndALockedGaugeStaysPut) {
    SlaveHarness h;
    ASSERT_NE(h.start(10), 0);
    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{.initial = 500, .drift = 10}, {.initial = 230.5, .drift = 10, .locked = true}}, 100)));
    // The first tick comes at once, the next one interval later.
    const auto first = values(h);
    std::this_thread::sleep_for(150ms);
    const auto later = values(h);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_NE(first[0], later[0]);
    EXPECT_EQ(first[1], 230.5);
    EXPECT_EQ(later[1], 230.5);
    EXPECT_EQ(gauge_at(h, 2), 230.5f);
    ASSERT_TRUE(h.cmd("sim_stop"));
}

// sim_stop returns once the tick task has ended: what stands then stays, and a write
// made right after it is not overwritten by a late tick.
TEST(SimCommands, AfterStopTheValuesAndRegistersStandStill) {
    SlaveHarness h;
    ASSERT_NE(h.start(10), 0);
    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{.initial = 500, .drift = 10}}, 1)));
    const auto first = values(h);
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (values(h) == first && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    ASSERT_NE(values(h), first) << "the simulation ticks";
    ASSERT_TRUE(h.cmd("sim_stop"));
    const auto settled = values(h);
    EXPECT_EQ(static_cast<float>(settled.at(0)), gauge_at(h, 0)) << "the last tick's values and registers agree";
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 0, "value": 4660})"));
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 0, "count": 1})"), Json::parse("[4660]"));
    EXPECT_EQ(values(h), settled);
    EXPECT_EQ(h.cmd("sim_stop")->dump(), "null");
}

// Each replacement returns once the simulation it replaced has ended, so from then on
// only the new one writes.
TEST(SimCommands, ASecondStartReplacesTheFirstSimulation) {
    SlaveHarness h;
    ASSERT_NE(h.start(10), 0);
    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{.initial = 100, .min = 0, .max = 200, .drift = 1}}, 1)));
    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{.initial = 800, .min = 700, .max = 900, .drift = 1}}, 1)));
    const auto first = values(h);
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    for (int changes = 0; changes < 10 && std::chrono::steady_clock::now() < give_up;) {
        const float v = gauge_at(h, 0);
        EXPECT_TRUE(v >= 700 && v <= 900) << v;
        if (values(h) != first) ++changes;
    }
    ASSERT_NE(values(h), first) << "the second simulation ticks";
    ASSERT_TRUE(h.cmd("sim_stop"));
}

TEST(SimCommands, LoadStopsTheRunningSimulationEvenWithoutASlave) {
    SlaveHarness h;
    ASSERT_NE(h.start(10), 0);
    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{.initial = 500, .drift = 10}}, 1)));
    // With a slave: the load returns once the simulation has ended, so not even a tick
    // that was already under way when the load came lands on the loaded start values.
    ASSERT_TRUE(h.cmd("sim_load_profile", load_args(0, {{42}})));
    EXPECT_EQ(gauge_at(h, 0), 42.0f);
    EXPECT_EQ(values(h), std::vector<double>{42});

    // Without one: the load fails, and the simulation it found has ended all the same.
    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{.initial = 500, .drift = 10}}, 1)));
    const auto store = h.current_store();
    ASSERT_TRUE(h.cmd("slave_stop"));
    EXPECT_EQ(h.cmd("sim_load_profile", load_args(0, {{42}})).error(), "Slave not running");
    const auto settled = values(h);
    EXPECT_TRUE(store.expired()) << "the ended simulation let go of the registers";
    EXPECT_EQ(values(h), settled);
}

TEST(SimCommands, LockWorksOnlyOnALoadedProfileAndChecksTheIndex) {
    SlaveHarness h;
    EXPECT_EQ(h.cmd("sim_lock_register", R"({"registerIndex": 0, "locked": true})").error(), "No profile loaded");
    ASSERT_NE(h.start(20), 0);
    ASSERT_TRUE(h.cmd("sim_load_profile", load_args(0, {{1}, {2}, {3}})));
    EXPECT_EQ(h.cmd("sim_lock_register", R"({"registerIndex": 3, "locked": true})").error(),
              "Register index 3 out of range");
    EXPECT_EQ(h.cmd("sim_lock_register", R"({"registerIndex": 18446744073709551615, "locked": true})").error(),
              "Register index 18446744073709551615 out of range");
    EXPECT_TRUE(h.cmd("sim_lock_register", R"({"registerIndex": 2, "locked": true})"));
    EXPECT_TRUE(h.cmd("sim_lock_register", R"({"registerIndex": 2, "locked": false})"));

    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{1}}, 50)));
    EXPECT_EQ(h.cmd("sim_lock_register", R"({"registerIndex": 0, "locked": true})").error(), "No profile loaded");
    ASSERT_TRUE(h.cmd("sim_stop"));
}

}  // namespace
}  // namespace qv
