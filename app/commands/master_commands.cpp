#include "app/commands/master_commands.hpp"

namespace qv::commands {
namespace {
CommandResult unavailable() { return Err{"The master session is not available in this build yet"}; }
}  // namespace

Task<CommandResult> connect(CommandContext&, modbus::ModbusConfig) { co_return unavailable(); }
Task<CommandResult> disconnect(CommandContext&) { co_return unavailable(); }
Task<CommandResult> read_tags(CommandContext&, std::vector<modbus::ModbusTag>) { co_return unavailable(); }
Task<CommandResult> write_tag(CommandContext&, modbus::ModbusTag, double) { co_return unavailable(); }
}  // namespace qv::commands
