#pragma once
// Playing a scenario's timeline: a task woken at each tick of the driving simulation,
// which runs the steps that fell due since the last wake-up.
#include <cstdint>

#include "app/dispatcher.hpp"
#include "modbus/simulator/scenario.hpp"

namespace qv::commands {

struct ScenarioClock {
    std::uint64_t interval_ms = 100;  // real time between wake-ups
    double time_scale = 1.0;          // simulated seconds per real second
};

// Runs until the timeline is finished, the slave stops, or the task is stopped. Each wake-up
// takes the slave-state lock, checks for a stop, and only then acts, so a stop made under
// that lock is never followed by a step. Fault steps call the fault commands by name.
Task<void> play_scenario(CommandContext ctx, modbus::Scenario scenario, std::uint8_t unit, ScenarioClock clock);

// What a scenario leaves behind, undone: every held point released, every unit online.
void undo_scenario_effects(SlaveServerState& slave);

// The "slave-log" line of a step: "Scenario step 2 at 4 s: drop 100 %".
std::string scenario_step_message(const modbus::ScenarioStep& step, double at_s);

}  // namespace qv::commands
