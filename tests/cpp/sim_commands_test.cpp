// The simulation commands against a running slave: what a load, a start and a stop put
// into the registers and into "sim_read_values", and the errors of each state.
#include <bit>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/sim/builtin_templates.hpp"
#include "modbus/simulator/register_layout.hpp"
#include "modbus/types/json_forms.hpp"
#include "support/child_process.hpp"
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
           std::to_string(g.drift) + R"(, "is_counter": false, "counter_rate": 0, "locked": )" +
           (g.locked ? "true" : "false") + "}";
}

std::string profile_json(int base, const std::vector<Gauge>& gauges) {
    std::string regs;
    for (const auto& g : gauges) regs += (regs.empty() ? "" : ", ") + gauge_json(g);
    return R"({"id": "t", "manufacturer": "m", "model": "x", "description": "", "base_address": )" +
           std::to_string(base) + R"(, "registers": [)" + regs + "]}";
}

std::string load_args(int base, const std::vector<Gauge>& gauges) {
    return R"({"profile": )" + profile_json(base, gauges) + "}";
}

std::string start_args(int base, const std::vector<Gauge>& gauges, int interval_ms) {
    return R"({"profile": )" + profile_json(base, gauges) + R"(, "interval_ms": )" + std::to_string(interval_ms) + "}";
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
    // Ticks come only from a tick task, and the load started none (a started simulation's
    // first tick would come at once).
    EXPECT_FALSE(h.simulation_running());
    EXPECT_EQ(gauge_at(h, 0), 230.5f);
    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{.initial = 230.5, .drift = 5}}, 3'600'000)));
    EXPECT_TRUE(h.simulation_running()) << "the check above sees a running simulation";
}

TEST(SimCommands, StartRefusesAZeroIntervalAndAMissingSlaveWithoutChangingAnything) {
    SlaveHarness h;
    EXPECT_EQ(h.cmd("sim_start", start_args(0, {{1}}, 100)).error(), "Slave not running");
    ASSERT_NE(h.start(10), 0);
    EXPECT_EQ(h.cmd("sim_start", start_args(0, {{1}}, 0)).error(), "Invalid interval: interval_ms must be at least 1");
    EXPECT_EQ(h.cmd("sim_read_values").error(), "No profile loaded");
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 0, "count": 2})"), Json::parse("[0, 0]"));
    EXPECT_EQ(h.cmd("sim_stop")->dump(), "null") << "nothing running";
}

TEST(SimCommands, ValuesMoveEveryIntervalAndALockedGaugeStaysPut) {
    SlaveHarness h;
    ASSERT_NE(h.start(10), 0);
    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{.initial = 500, .drift = 10}, {.initial = 230.5, .drift = 10, .locked = true}}, 100)));
    // The values move, tick by tick, but for the locked gauge.
    const auto first = values(h);
    ASSERT_EQ(first.size(), 2u);
    auto later = first;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (later[0] == first[0] && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(5ms);
        later = values(h);
        ASSERT_EQ(later.size(), 2u);
    }
    EXPECT_NE(first[0], later[0]) << "no tick in 5 s";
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

TEST(SimCommands, LockWorksOnALoadedOrStartedProfileAndChecksTheIndex) {
    SlaveHarness h;
    EXPECT_EQ(h.cmd("sim_lock_register", R"({"register_index": 0, "locked": true})").error(), "No profile loaded");
    ASSERT_NE(h.start(20), 0);
    ASSERT_TRUE(h.cmd("sim_load_profile", load_args(0, {{1}, {2}, {3}})));
    EXPECT_EQ(h.cmd("sim_lock_register", R"({"register_index": 3, "locked": true})").error(),
              "Register index 3 out of range");
    EXPECT_EQ(h.cmd("sim_lock_register", R"({"register_index": 18446744073709551615, "locked": true})").error(),
              "Register index 18446744073709551615 out of range");
    EXPECT_TRUE(h.cmd("sim_lock_register", R"({"register_index": 2, "locked": true})"));
    EXPECT_TRUE(h.cmd("sim_lock_register", R"({"register_index": 2, "locked": false})"));

    // Playing, then paused: the started simulation's flags.
    ASSERT_TRUE(h.cmd("sim_start", start_args(0, {{1}}, 50)));
    EXPECT_TRUE(h.cmd("sim_lock_register", R"({"register_index": 0, "locked": true})"));
    EXPECT_EQ(h.cmd("sim_lock_register", R"({"register_index": 1, "locked": true})").error(),
              "Register index 1 out of range");
    ASSERT_TRUE(h.cmd("sim_stop"));
    EXPECT_TRUE(h.cmd("sim_lock_register", R"({"register_index": 0, "locked": false})"));
}

// Holding registers `at` and `at + 1` as pymodbus reads them, on a connection of its own.
std::optional<std::vector<int>> pymodbus_read(std::uint16_t port, int at, int count) {
    const std::string steps = R"([{"op": "read", "at": )" + std::to_string(at) + R"(, "count": )" +
                              std::to_string(count) + "}]";
    test::ChildProcess peer({"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/pymodbus_master.py",
                             std::to_string(port), steps});
    auto line = peer.read_line(10s);
    EXPECT_EQ(peer.wait(5s), 0);
    if (!line) return std::nullopt;
    auto j = nlohmann::json::parse(*line, nullptr, false);
    if (!j.contains("registers")) {
        ADD_FAILURE() << *line;
        return std::nullopt;
    }
    return j["registers"].get<std::vector<int>>();
}

// The counter's value in sim_read_values counts the ticks.
std::string ticking_profile(bool gauge_locked) {
    return R"({"id": "t", "manufacturer": "m", "model": "x", "description": "", "base_address": 0, "registers": [)"
           R"({"name": "U", "unit": "", "description": "", "initial": 500, "min": 0, "max": 1000, "drift": 50,)"
           R"( "is_counter": false, "counter_rate": 0, "locked": )" + std::string(gauge_locked ? "true" : "false") + "},"
           R"({"name": "N", "unit": "", "description": "", "initial": 0, "min": 0, "max": 0, "drift": 0,)"
           R"( "is_counter": true, "counter_rate": 1000, "locked": false}]})";
}

// Waits until the counter has moved past `after`; its value then.
double next_tick(SlaveHarness& h, double after) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        const auto v = values(h);
        if (v.size() == 2 && v[1] > after) return v[1];
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no tick";
            return after;
        }
        std::this_thread::sleep_for(5ms);
    }
}

TEST(SimCommands, ALockDuringPlayHoldsFromTheNextTickUntilUnlocked) {
    SlaveHarness h;
    const auto port = h.start(10);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("sim_start", R"({"profile": )" + ticking_profile(false) + R"(, "interval_ms": 40})"));
    double tick = next_tick(h, 0);
    ASSERT_TRUE(h.cmd("sim_lock_register", R"({"register_index": 0, "locked": true})"));
    tick = next_tick(h, tick);  // the lock is in force from this tick on
    const auto held = pymodbus_read(port, 0, 2);
    ASSERT_TRUE(held);
    for (int i = 0; i < 3; ++i) {
        tick = next_tick(h, tick);
        EXPECT_EQ(pymodbus_read(port, 0, 2), held) << "tick " << i;
    }
    // Unlocked, it moves again.
    ASSERT_TRUE(h.cmd("sim_lock_register", R"({"register_index": 0, "locked": false})"));
    bool moved = false;
    for (int i = 0; i < 20 && !moved; ++i) {
        tick = next_tick(h, tick);
        moved = pymodbus_read(port, 0, 2) != held;
    }
    EXPECT_TRUE(moved);
    ASSERT_TRUE(h.cmd("sim_stop"));
}

// Started with the default 100 registers, a slave given a template with a high base
// address grows its tables at once; a master's connection made before stays and reads them.
TEST(SimCommands, ATemplateLoadedIntoARunningSlaveGrowsItsTables) {
    auto templates = sim::builtin_templates();
    ASSERT_TRUE(templates) << templates.error();
    auto find = [&](const char* id) {
        for (const auto& t : *templates)
            if (t.id == id) return t;
        ADD_FAILURE() << "no template " << id;
        return modbus::SimDeviceProfile{};
    };
    SlaveHarness h;
    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    test::BlockingMaster before;
    ASSERT_TRUE(before.connect("127.0.0.1", port));
    ASSERT_TRUE(before.words(0, 1));

    for (const char* id : {"pm5560", "sma-inverter"}) {
        SCOPED_TRACE(id);
        const auto profile = find(id);
        ASSERT_FALSE(profile.registers.empty());
        auto loaded = h.cmd("sim_load_profile", R"({"profile": )" + modbus::to_json(profile).dump() + "}");
        ASSERT_TRUE(loaded) << loaded.error();
        const auto needed = modbus::required_registers(profile);
        EXPECT_EQ((*loaded)["register_count"], needed);
        const auto first = modbus::gauge_words(profile.registers[0].initial);
        const std::vector<int> want{first[0], first[1]};
        EXPECT_EQ(pymodbus_read(port, profile.base_address, 2), want);
        EXPECT_EQ(before.words(profile.base_address, 2), (std::vector<std::uint16_t>{first[0], first[1]}));
    }
    // The table never shrinks under a later, smaller template.
    auto small = h.cmd("sim_load_profile", load_args(0, {{1}}));
    ASSERT_TRUE(small);
    EXPECT_EQ((*small)["register_count"], modbus::required_registers(find("sma-inverter")));
}

}  // namespace
}  // namespace qv
