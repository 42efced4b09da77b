#pragma once
#include <cstdint>

#include "app/dispatcher.hpp"
#include "modbus/types/records.hpp"

namespace qv::commands {
Task<CommandResult> slave_start(CommandContext& ctx, modbus::SlaveConfig config);
Task<CommandResult> slave_stop(CommandContext& ctx);
Task<CommandResult> slave_read_registers(CommandContext& ctx, std::uint16_t start, std::uint16_t count);
Task<CommandResult> slave_write_register(CommandContext& ctx, std::uint16_t address, std::uint16_t value);
}  // namespace qv::commands
