#pragma once
// Opening a master session over a serial line speaking Modbus RTU.
#include <cstdint>
#include <memory>

#include "modbus/client/master_outcome.hpp"
#include "modbus/client/modbus_client.hpp"
#include "modbus/serial/serial_config.hpp"

namespace qv::modbus {

// Opens the port with the line settings and yields a session that reads and writes unit
// `unit_id`, laying multi-register values out in `endianness`, with the time-out,
// retries, reconnects and write function of `options` (a lost line is opened again).
// Nothing is sent. Fails with ConnectionFailed carrying the port's text
// (serial_port.hpp), or InvalidConfig for a baud rate the system does not know.
Task<Outcome<std::shared_ptr<ModbusClient>>> connect_rtu(SerialConfig config, std::uint8_t unit_id,
                                                                   SessionOptions options = {},
                                                                   Endianness endianness = Endianness::Big);

// Opens the port with the line settings, for unit `unit_id`, on `strand`; the error is
// the port's text.
Task<Result<std::unique_ptr<RegisterLink>>> open_line(SerialConfig config, asio::any_io_executor strand,
                                                      std::uint8_t unit_id);

}  // namespace qv::modbus
