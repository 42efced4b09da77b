#pragma once
// Opening master sessions on lines that other sessions may share (shared_line.hpp): a
// session to a TCP host and port that another session uses already joins its
// connection, as does one to a serial port open with the same settings.
#include <cstdint>
#include <memory>

#include "modbus/client/master_outcome.hpp"
#include "modbus/client/modbus_client.hpp"
#include "modbus/client/shared_line.hpp"
#include "modbus/serial/serial_config.hpp"
#include "modbus/types/records.hpp"

namespace qv::modbus {

// As connect_tcp (tcp_master.hpp), on the pool's line to config.ip:config.port.
Task<Outcome<std::shared_ptr<ModbusClient>>> connect_tcp_shared(ModbusConfig config, LinePool& lines);

// As connect_rtu (rtu_master.hpp), on the pool's line for the port and its settings.
Task<Outcome<std::shared_ptr<ModbusClient>>> connect_rtu_shared(SerialConfig config, std::uint8_t unit_id,
                                                                SessionOptions options, LinePool& lines);

}  // namespace qv::modbus
