/*
 * Opens a serial port and builds a Modbus client on it. The session thread comes first because the
 * port needs its executor; the client then takes over both thread and session.
 */
#include "modbus/serial/rtu_master.hpp"

#include "modbus/serial/rtu_client_session.hpp"

namespace qv::modbus {

using protocol::ProtocolError;

Task<protocol::Outcome<std::unique_ptr<ModbusClient>>> connect_rtu(SerialConfig config, std::uint8_t unit_id,
                                                                   Endianness endianness) {
    auto thread = std::make_unique<SessionThread>();
    auto port = SerialPort::open(config, thread->executor());
    if (!port) {
        // The kind of error is told by its text, so this prefix must match the message in
        // SerialPort::open.
        if (port.error().starts_with("Unsupported baud rate")) co_return ProtocolError::invalid_config(port.error());
        co_return ProtocolError::connection_failed(port.error());
    }
    auto link = std::make_unique<RtuClientSession>(std::move(port).value(), unit_id);
    co_return std::make_unique<ModbusClient>(std::move(thread), std::move(link), endianness);
}

}  // namespace qv::modbus
