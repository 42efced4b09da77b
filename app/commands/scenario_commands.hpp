#pragma once
// Scenarios played against the running slave (modbus/simulator/scenario.hpp has the form).
#include <cstdint>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "modbus/simulator/scenario.hpp"

namespace qv::commands {

// Replaces the scenario playing, if any. unit_id: the unit a step without one means, whose
// simulation's clock (its tick and time scale) drives the timeline; the first unit without
// it. Fails, starting nothing, when no slave runs, when a set or ramp step names a unit
// that plays no template or a point its template does not have, or when a fault step's
// arguments are refused by the fault command. Each step is one "slave-log" record as it
// runs ("Scenario step 2 at 4 s: drop 100 %"); a step that cannot act is an error record.
// Answers {"steps", "loop", "period_s"}.
Task<CommandResult> sim_scenario_start(CommandContext& ctx, modbus::Scenario scenario, Optional<std::uint8_t> unit_id);
// Ends the scenario: the points it held move again, the units it took offline answer again.
Task<CommandResult> sim_scenario_stop(CommandContext& ctx);

}  // namespace qv::commands
