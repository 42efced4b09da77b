#pragma once
#include <vector>

#include "app/dispatcher.hpp"
#include "modbus/types/records.hpp"

namespace qv::commands {
Task<CommandResult> connect(CommandContext& ctx, modbus::ModbusConfig config);
Task<CommandResult> disconnect(CommandContext& ctx);
Task<CommandResult> read_tags(CommandContext& ctx, std::vector<modbus::ModbusTag> tags);
Task<CommandResult> write_tag(CommandContext& ctx, modbus::ModbusTag tag, double value);
}  // namespace qv::commands
