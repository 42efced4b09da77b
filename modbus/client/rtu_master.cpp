/*
 * Opens a serial port and hands it to a session as its link. connect_rtu() makes one strand, opens
 * the port on it through open_line() and builds the ModbusClient over both. The same open_line()
 * goes along as the session's way to open the line again.
 */
#include "modbus/client/rtu_master.hpp"

#include <fmt/format.h>

#include "modbus/serial/rtu_client_session.hpp"

namespace qv::modbus {


// At connect, and again for a session whose line went away (an adapter pulled and put
// back).
Task<Result<std::unique_ptr<RegisterLink>>> open_line(SerialConfig config, asio::any_io_executor strand,
                                                        std::uint8_t unit_id) {
    auto port = SerialPort::open(config, strand);
    if (!port) co_return Err{port.error()};
    std::unique_ptr<RegisterLink> link = std::make_unique<RtuClientSession>(std::move(port).value(), unit_id);
    co_return link;
}

Task<Outcome<std::shared_ptr<ModbusClient>>> connect_rtu(SerialConfig config, std::uint8_t unit_id,
                                                                   SessionOptions options, Endianness endianness) {
    // Checked before the port is touched, so a bad rate ends as InvalidConfig and not as
    // ConnectionFailed.
    if (!SerialPort::supports_baud_rate(config.baud_rate))
        co_return MasterError::invalid_config(fmt::format("Unsupported baud rate {}", config.baud_rate));
    asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto opening = open_line(config, strand, unit_id);
    auto link = co_await std::move(opening);
    if (!link) co_return MasterError::connection_failed(link.error());
    // Holds copies, since this coroutine has ended by the time a line is lost. The strand has to
    // be the same one: the session runs its operations there, and the reopened port must too.
    LinkOpener reopen = [config, strand, unit_id] { return open_line(config, strand, unit_id); };
    co_return std::make_shared<ModbusClient>(std::move(strand), std::move(link).value(), endianness,
                                             SessionSettings::from(options, config.port_name), std::move(reopen));
}

}  // namespace qv::modbus
