#pragma once
// The serial-line commands: the ports of the system, a master session over RTU in the
// client slot, the search for a device's line settings, and the slave served over RTU.
#include <cstdint>
#include <string>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "modbus/serial/serial_config.hpp"
#include "modbus/types/records.hpp"

namespace qv::commands {
Task<CommandResult> list_serial_ports(CommandContext& ctx);
// settings: {"timeout_ms", "retries", "auto_reconnect", "lost_after_timeouts", "write_function"},
// as in connect's config. device: as for connect (master_commands.hpp).
Task<CommandResult> connect_rtu(CommandContext& ctx, modbus::SerialConfig config, std::uint8_t unit_id,
                                Optional<modbus::SessionOptions> settings, Optional<std::string> device);
Task<CommandResult> auto_detect_rtu(CommandContext& ctx, std::string port_name, std::uint8_t unit_id);
// unitId: the slave's address on the line, 1 to 247 (1 when left out).
Task<CommandResult> slave_start_rtu(CommandContext& ctx, modbus::SerialConfig config, std::uint16_t register_count,
                                    Optional<std::uint8_t> unit);
}  // namespace qv::commands
