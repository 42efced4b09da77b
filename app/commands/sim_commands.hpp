#pragma once
#include <cstdint>
#include <string>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "modbus/types/records.hpp"

namespace qv::commands {
// The "slave-log" line of one tick: "Simulation tick: 18 registers changed". Ticks that
// change nothing log nothing.
std::string tick_summary_message(std::size_t changed);
// Ends every unit's running simulation, or one unit's; returns after its last write.
Task<void> stop_simulation(SlaveServerState& slave);
Task<void> stop_unit_simulation(UnitSimulation& sim);

// "unit_id" names the unit whose tables and simulation a command means; without it, the
// slave's first unit.
Task<CommandResult> sim_load_profile(CommandContext& ctx, modbus::SimDeviceProfile profile, Optional<std::uint8_t> unit_id);
// time_scale: simulated seconds per real second (default 1, up to 86400); day_cycle: the
// sun rises and sets in the simulated time (an inverter's power is zero at night).
Task<CommandResult> sim_start(CommandContext& ctx, modbus::SimDeviceProfile profile, std::uint64_t interval_ms,
                              Optional<std::uint64_t> seed, Optional<double> time_scale, Optional<bool> day_cycle,
                              Optional<std::uint8_t> unit_id);
Task<CommandResult> sim_stop(CommandContext& ctx, Optional<std::uint8_t> unit_id);
Task<CommandResult> sim_lock_register(CommandContext& ctx, std::uint64_t register_index, bool locked,
                                      Optional<std::uint8_t> unit_id);
Task<CommandResult> sim_read_values(CommandContext& ctx, Optional<std::uint8_t> unit_id);
}  // namespace qv::commands
