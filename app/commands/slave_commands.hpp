#pragma once
#include <cstdint>
#include <string>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "modbus/tcp/tcp_slave_server.hpp"
#include "modbus/types/records.hpp"

namespace qv::commands {
// The answer of a slave or simulator command while no slave is running.
CommandResult slave_not_running();

// Makes a started slave (of any transport) the current one and starts its log forwarder;
// the slave it replaces stops as its stop sender goes.
Task<void> install_slave(CommandContext& ctx, modbus::StartedSlave started);

Task<CommandResult> slave_start(CommandContext& ctx, modbus::SlaveConfig config);
Task<CommandResult> slave_stop(CommandContext& ctx);
// {"running", "masters", "requests", "listening", "reachable_from_network", "read_only"}:
// the masters connected now (null for a serial line), the requests answered since the
// slave started, where it listens ("127.0.0.1:5020", null for a serial line), whether
// masters elsewhere on the network reach it (false only on a loopback address) and
// whether it refuses writes; "units": [{"unit_id", "register_count", "requests"}].
Task<CommandResult> slave_status(CommandContext& ctx);
// [{"address", "interface", "loopback"}]: the machine's own addresses a slave can listen on.
Task<CommandResult> list_local_addresses(CommandContext& ctx);
// The tables of the unit `unit_id` names, the first unit's without one; fails with "Slave
// not running" or "Unit 3 is not served".
Result<modbus::SlaveStore> unit_store(const SlaveServerState& slave, const Optional<std::uint8_t>& unit_id);
// area: "holding" (when left out), "input", "coil" or "discrete"; bits read as 0 or 1 and
// take only 0 or 1. unit_id: the first unit when left out.
Task<CommandResult> slave_read_registers(CommandContext& ctx, std::uint16_t start, std::uint16_t count,
                                         Optional<std::string> area, Optional<std::uint8_t> unit_id);
Task<CommandResult> slave_write_register(CommandContext& ctx, std::uint16_t address, std::uint16_t value,
                                         Optional<std::string> area, Optional<std::uint8_t> unit_id);
// Both answer the units served then: [{"unit_id", "register_count", "requests"}].
Task<CommandResult> slave_add_unit(CommandContext& ctx, std::uint8_t unit_id, std::uint16_t register_count);
Task<CommandResult> slave_remove_unit(CommandContext& ctx, std::uint8_t unit_id);
}  // namespace qv::commands
