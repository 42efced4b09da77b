// A playing template logs one "slave-log" line per tick that changed registers, while an
// outside master (Debian's pymodbus client) reads it and writes beside it: the master's
// requests stay one line each, the simulator's changes are counted, not listed.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/commands/sim_commands.hpp"
#include "app/sim/builtin_templates.hpp"
#include "modbus/simulator/register_layout.hpp"
#include "modbus/types/json_forms.hpp"
#include "support/pymodbus_master.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

modbus::SimDeviceProfile power_meter() {
    auto all = sim::builtin_templates();
    EXPECT_TRUE(all) << all.error();
    for (auto& t : *all)
        if (t.id == "pm5560") return t;
    ADD_FAILURE() << "no pm5560 template";
    return {};
}

std::string start_args(const modbus::SimDeviceProfile& p, int interval_ms) {
    return R"({"profile": )" + modbus::to_json(p).dump() + R"(, "interval_ms": )" + std::to_string(interval_ms) + "}";
}

// The counts of the tick lines among the messages; fails on a tick line of another shape.
std::vector<int> tick_counts(const std::vector<std::string>& messages) {
    static const std::regex shape(R"(Simulation tick: (\d+) registers? changed)");
    std::vector<int> out;
    for (const auto& m : messages) {
        if (m.rfind("Simulation tick", 0) != 0) continue;
        std::smatch match;
        EXPECT_TRUE(std::regex_match(m, match, shape)) << m;
        if (!match.empty()) out.push_back(std::stoi(match[1]));
    }
    return out;
}

// Waits until at least n tick lines have arrived in all.
bool wait_ticks(test::SlaveHarness& h, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (tick_counts(h.messages()).size() < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(SimTickSummary, MessageCountsRegisters) {
    EXPECT_EQ(commands::tick_summary_message(1), "Simulation tick: 1 register changed");
    EXPECT_EQ(commands::tick_summary_message(18), "Simulation tick: 18 registers changed");
}

TEST(SimTickSummary, PlayingTemplateLogsOneLinePerTickBesideAMastersRequests) {
    test::SlaveHarness h;
    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    const auto profile = power_meter();
    const std::size_t span = modbus::required_registers(profile) - profile.base_address;
    ASSERT_TRUE(h.cmd("sim_start", start_args(profile, 20)));

    // The master writes below the template and reads its first gauges, then reads them
    // again a few ticks later: it sees them move.
    const json first_steps = {{{"op", "write1"}, {"at", 5}, {"value", 1234}},
                              {{"op", "read"}, {"at", profile.base_address}, {"count", 10}}};
    const auto first = test::run_pymodbus_steps("pymodbus_master.py", std::to_string(port), first_steps);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_TRUE(wait_ticks(h, tick_counts(h.messages()).size() + 3));
    const json again = {{{"op", "read"}, {"at", profile.base_address}, {"count", 10}}};
    const auto second = test::run_pymodbus_steps("pymodbus_master.py", std::to_string(port), again);
    ASSERT_EQ(second.size(), 1u);
    for (const auto& r : {first[0], first[1], second[0]}) ASSERT_TRUE(r.value("ids_match", false)) << r.dump();
    EXPECT_NE(first[1]["registers"], second[0]["registers"]) << "the master saw the template play";

    const std::string read_line = "Read holding registers " + std::to_string(profile.base_address) + ".." +
                                  std::to_string(profile.base_address + 9);
    ASSERT_TRUE(h.wait_message(read_line, 2));
    ASSERT_TRUE(h.wait_message("Write holding register 5 = 1234"));

    const auto messages = h.messages();
    const auto counts = tick_counts(messages);
    ASSERT_GE(counts.size(), 3u);
    for (int c : counts) {
        EXPECT_GE(c, 1);
        EXPECT_LE(static_cast<std::size_t>(c), span);
    }
    // Nothing but the master's requests and the tick lines: no line per register.
    for (const auto& m : messages)
        EXPECT_TRUE(m == read_line || m == "Write holding register 5 = 1234" || m.rfind("Simulation tick: ", 0) == 0) << m;
    for (const auto& j : h.logs())
        if (j["message"].get<std::string>().rfind("Simulation tick", 0) == 0) {
            EXPECT_EQ(j["function_code"], 0);
            EXPECT_EQ(j["kind"], "change");
        }
}

TEST(SimTickSummary, CountsOnlyTheUnlockedDefinitionsWords) {
    test::SlaveHarness h;
    ASSERT_NE(h.start(100), 0);
    auto profile = power_meter();
    // One gauge left moving: its two words are all a tick can change.
    for (auto& d : profile.registers) d.locked = true;
    std::size_t moving = 0;
    while (profile.registers[moving].is_counter) ++moving;
    profile.registers[moving].locked = false;
    profile.registers[moving].drift = std::max(profile.registers[moving].drift, 1.0);
    ASSERT_TRUE(h.cmd("sim_start", start_args(profile, 5)));
    ASSERT_TRUE(wait_ticks(h, 5));
    const auto counts = tick_counts(h.messages());
    for (int c : counts) EXPECT_TRUE(c == 1 || c == 2) << c;
}

TEST(SimTickSummary, StoppingTheSlaveEndsThePlayingSimulation) {
    test::SlaveHarness h;
    ASSERT_NE(h.start(100), 0);
    ASSERT_TRUE(h.cmd("sim_start", start_args(power_meter(), 5)));
    ASSERT_TRUE(wait_ticks(h, 1));
    const auto store = h.current_store();
    ASSERT_TRUE(h.cmd("slave_stop"));
    // The tick task held the tables; once it has ended they are released and no tick
    // line can follow.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!store.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(store.expired());
    const auto after = tick_counts(h.messages()).size();
    ASSERT_TRUE(h.wait_message("Server stopped"));
    EXPECT_EQ(tick_counts(h.messages()).size(), after);
}

}  // namespace
}  // namespace qv
