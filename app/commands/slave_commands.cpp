#include "app/commands/slave_commands.hpp"

namespace qv::commands {
namespace {
CommandResult unavailable() { return Err{"The slave server is not available in this build yet"}; }
}  // namespace

Task<CommandResult> slave_start(CommandContext&, modbus::SlaveConfig) { co_return unavailable(); }
Task<CommandResult> slave_stop(CommandContext&) { co_return unavailable(); }
Task<CommandResult> slave_read_registers(CommandContext&, std::uint16_t, std::uint16_t) { co_return unavailable(); }
Task<CommandResult> slave_write_register(CommandContext&, std::uint16_t, std::uint16_t) { co_return unavailable(); }
}  // namespace qv::commands
