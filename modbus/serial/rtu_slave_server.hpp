#pragma once
// Serving the slave's holding registers on a serial line speaking Modbus RTU: the same
// register store, request service and log records as the TCP slave, the same way of
// stopping, and a last "Server stopped" record.
//
// Only its own unit id is answered: other slaves share the line. A broadcast (unit 0)
// write is carried out and not answered, any other broadcast is ignored. A frame whose CRC does not check, or whose PDU cannot be decoded, is
// ignored; the line goes on. Each answer waits for 3.5 characters of silence after the
// request. The port is held until the server stops.
//
// Diagnostics (spdlog): info "Modbus RTU slave serving {port} at {settings}" and "Slave
// server stopped"; error "Slave server error: {}" when the line fails, which stops the
// server.
#include <cstdint>

#include "modbus/serial/serial_config.hpp"
#include "modbus/server/serve_loops.hpp"
#include "modbus/server/started_slave.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

// Opens the port (failing with its text, serial_port.hpp; `os_error` as there) and
// starts the server on one of the slave's serving loops (started here when they do not
// run yet), which must outlive the server's handle.
Result<StartedSlave> start_rtu_slave_server(const SerialConfig& config, std::uint16_t register_count,
                                            std::uint8_t unit_id, ServeLoops& loops, int* os_error = nullptr);

}  // namespace qv::modbus
