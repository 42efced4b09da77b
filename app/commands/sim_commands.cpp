#include "app/commands/sim_commands.hpp"

namespace qv::commands {
namespace {
CommandResult unavailable() { return Err{"The simulator is not available in this build yet"}; }
}  // namespace

Task<CommandResult> sim_load_profile(CommandContext&, modbus::SimDeviceProfile) { co_return unavailable(); }
Task<CommandResult> sim_start(CommandContext&, modbus::SimDeviceProfile, std::uint64_t) { co_return unavailable(); }
Task<CommandResult> sim_stop(CommandContext&) { co_return unavailable(); }
Task<CommandResult> sim_lock_register(CommandContext&, std::uint64_t, bool) { co_return unavailable(); }
Task<CommandResult> sim_read_values(CommandContext&) { co_return unavailable(); }
}  // namespace qv::commands
