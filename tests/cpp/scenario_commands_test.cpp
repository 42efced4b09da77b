// sim_scenario_start and sim_scenario_stop through the command table: fault steps call the
// fault commands by name (stand-ins here, for the commands another part of the back end
// provides), each step is logged as it runs, and a stop undoes what the scenario held.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "modbus/server/slave_units.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using test::SlaveHarness;

const std::string kProfile =
    R"({"id": "t", "manufacturer": "m", "model": "x", "description": "", "base_address": 0, "registers": [)"
    R"({"name": "U", "unit": "V", "description": "", "initial": 230, "min": 0, "max": 400, "drift": 5,)"
    R"( "is_counter": false, "counter_rate": 0}]})";

// What the stand-in fault commands were called with.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> seen;
    std::vector<std::string> copy() {
        std::lock_guard lk(mutex);
        return seen;
    }
};

Task<CommandResult> record(std::shared_ptr<Calls> calls, std::string name, json::Value args) {
    std::lock_guard lk(calls->mutex);
    calls->seen.push_back(name + " " + json::to_json(args).dump());
    co_return Json(nullptr);
}

Command stand_in(std::string_view name, std::shared_ptr<Calls> calls) {
    Command c;
    c.name = name;
    c.run = [calls, name](CommandContext&, const json::Value& args) { return record(calls, std::string(name), args); };
    // The real command checks its fields; the stand-in refuses one kind, so the start's check shows.
    c.check_args = [](const json::Value& args) -> std::optional<std::string> {
        const auto* kind = args.find("kind");
        if (kind && kind->string == "bogus") return std::string("unknown fault kind \"bogus\"");
        return std::nullopt;
    };
    return c;
}

// The fault commands replaced by stand-ins that record their calls.
std::vector<Command> table_with_faults(std::shared_ptr<Calls> calls) {
    auto table = build_command_table();
    std::erase_if(table, [](const Command& c) { return c.name == "sim_fault" || c.name == "sim_fault_clear"; });
    table.push_back(stand_in("sim_fault", calls));
    table.push_back(stand_in("sim_fault_clear", calls));
    return table;
}

// At time scale 100 and a 10 ms tick, a simulated second each tick.
void play(SlaveHarness& h) {
    ASSERT_NE(h.start(100), 0);
    auto started = h.cmd("sim_start", R"({"profile": )" + kProfile + R"(, "interval_ms": 10, "time_scale": 100})");
    ASSERT_TRUE(started) << started.error();
}

Json voltage_words(SlaveHarness& h) {
    auto r = h.cmd("slave_read_registers", R"({"start": 0, "count": 2})");
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Json();
}

template <class Cond>
bool eventually(Cond cond, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(ScenarioCommands, FaultStepsCallTheFaultCommandsByNameWithTheStepsUnit) {
    auto calls = std::make_shared<Calls>();
    SlaveHarness h(table_with_faults(calls));
    play(h);
    auto r = h.cmd("sim_scenario_start", R"({"scenario": {"steps": [
        {"at_s": 1, "fault": {"kind": "drop", "fraction": 1}},
        {"at_s": 2, "clear_faults": true},
        {"at_s": 3, "set": {"point": "U", "value": 100}}]}})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json::parse(R"({"steps": 3, "loop": false, "period_s": 0})"));
    ASSERT_TRUE(h.wait_message("Scenario step 3 at 3 s: set U to 100"));
    EXPECT_EQ(calls->copy(), (std::vector<std::string>{R"(sim_fault {"kind":"drop","fraction":1,"unit_id":1})",
                                                       R"(sim_fault_clear {"unit_id":1})"}));
    std::vector<std::string> steps;
    for (const auto& m : h.messages())
        if (m.starts_with("Scenario")) steps.push_back(m);
    EXPECT_EQ(steps, (std::vector<std::string>{"Scenario step 1 at 1 s: drop 100 %", "Scenario step 2 at 2 s: faults cleared",
                                               "Scenario step 3 at 3 s: set U to 100"}));
    // The set point holds against the simulation's movement (drift 5 V a tick).
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(voltage_words(h), Json::parse("[17096, 0]"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(ScenarioCommands, AStartIsRefusedWholeNamingTheStep) {
    auto calls = std::make_shared<Calls>();
    SlaveHarness h(table_with_faults(calls));
    EXPECT_EQ(h.cmd("sim_scenario_start", R"({"scenario": {"steps": [{"at_s": 1, "restart": true}]}})").error(),
              "Slave not running");
    play(h);
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"at_s": 1, "fault": {"kind": "bogus"}})", "step 2: `fault`: unknown fault kind \"bogus\""},
        {R"({"at_s": 1, "set": {"point": "W", "value": 1}})", "step 2: the template of unit 1 has no point `W`"},
        {R"({"at_s": 1, "unit_id": 5, "offline": true})", "step 2: unit 5 is not served"},
    };
    for (const auto& [step, error] : cases) {
        auto r = h.cmd("sim_scenario_start", R"({"scenario": {"steps": [{"at_s": 0, "offline": true}, )" + step + "]}}");
        ASSERT_FALSE(r) << step;
        EXPECT_EQ(r.error(), error);
    }
    // Nothing played: the first step of each would have taken the unit offline.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& m : h.messages()) EXPECT_FALSE(m.starts_with("Scenario")) << m;
    EXPECT_TRUE(calls->copy().empty());
}

TEST(ScenarioCommands, AStopBringsTheUnitBackAndLetsTheHeldPointMove) {
    SlaveHarness h;
    play(h);
    auto r = h.cmd("sim_scenario_start", R"({"scenario": {"steps": [{"at_s": 0, "offline": true},
        {"at_s": 0, "set": {"point": "U", "value": 100}}, {"at_s": 600, "restart": true}]}})");
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(h.wait_message("Scenario step 2 at 0 s: set U to 100"));
    auto answers = [&h] {
        return h.read_slave([](SlaveServerState& s) {
            auto router = modbus::SlaveUnits::router(s.units);
            return router.find(1) != nullptr;
        });
    };
    EXPECT_FALSE(answers());
    ASSERT_TRUE(h.cmd("sim_scenario_stop"));
    EXPECT_TRUE(answers());
    EXPECT_TRUE(eventually([&] { return voltage_words(h) != Json::parse("[17096, 0]"); }));
}

}  // namespace
}  // namespace qv
