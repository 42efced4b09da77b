#pragma once
// The master's commands for every other function the field uses: device identification
// (43/14), server id (17), mask write (22), read/write registers (23), diagnostics (8),
// exception status (7), the event counter and log (11, 12), the FIFO queue (24), file
// records (20, 21) and any PDU typed as hex. Each takes an optional "unit_id" (the
// session's when left out) and an optional "device", not yet used; a request the
// protocol's limits would refuse is refused, named, before anything is sent. Every
// request is logged and counted as a read is.
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "modbus/codec/function_requests.hpp"
#include "platform/json/read.hpp"

namespace qv::commands {

using UnitArg = Optional<std::uint8_t>;
using DeviceArg = Optional<std::string>;

// {"conformity", "objects": {"0": "...", ...}}, following "more follows" to the end.
Task<CommandResult> read_device_identification(CommandContext& ctx, Optional<std::uint8_t> code,
                                               Optional<std::uint8_t> object_id, UnitArg unit, DeviceArg device);
// {"server_id": "hex", "run": bool or null, "data": "hex", "text"}.
Task<CommandResult> report_server_id(CommandContext& ctx, UnitArg unit, DeviceArg device);
Task<CommandResult> mask_write_register(CommandContext& ctx, std::uint16_t address, std::uint16_t and_mask,
                                        std::uint16_t or_mask, UnitArg unit, DeviceArg device);
// {"values": [...]}: the words read after the write.
Task<CommandResult> read_write_registers(CommandContext& ctx, std::uint16_t read_address, std::uint16_t read_count,
                                         std::uint16_t write_address, std::vector<std::uint16_t> values, UnitArg unit,
                                         DeviceArg device);
// {"sub_function", "data": "hex"}; data is a list of words (one 0 when left out).
Task<CommandResult> diagnostics(CommandContext& ctx, std::uint16_t sub_function,
                                Optional<std::vector<std::uint16_t>> data, UnitArg unit, DeviceArg device);
// {"status"}.
Task<CommandResult> read_exception_status(CommandContext& ctx, UnitArg unit, DeviceArg device);
// {"status", "event_count"}.
Task<CommandResult> comm_event_counter(CommandContext& ctx, UnitArg unit, DeviceArg device);
// {"status", "event_count", "message_count", "events": [...]}.
Task<CommandResult> comm_event_log(CommandContext& ctx, UnitArg unit, DeviceArg device);
// {"values": [...]}.
Task<CommandResult> read_fifo_queue(CommandContext& ctx, std::uint16_t address, UnitArg unit, DeviceArg device);
// {"records": [{"file", "record", "values"}]}.
Task<CommandResult> read_file_record(CommandContext& ctx, std::vector<modbus::FileRecordRef> records, UnitArg unit,
                                     DeviceArg device);
Task<CommandResult> write_file_record(CommandContext& ctx, std::vector<modbus::FileRecordRef> records, UnitArg unit,
                                      DeviceArg device);
// {"pdu": "hex", "function", "decoded": {...} or null}: the answer as it came.
Task<CommandResult> raw_pdu(CommandContext& ctx, std::string pdu, UnitArg unit, DeviceArg device);

}  // namespace qv::commands

namespace qv::json {
// {"file", "record", "length"} to read, or {"file", "record", "values"} to write.
template <>
struct Read<modbus::FileRecordRef> {
    static Result<modbus::FileRecordRef> from(const Value& v);
};
}  // namespace qv::json
