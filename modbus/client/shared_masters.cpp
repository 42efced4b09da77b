/*
 * Opens master sessions on lines taken from a pool, so that sessions with the same key run over
 * one transport. Each entry point checks its settings, then asks the pool for the line under a
 * text key and passes a maker for when there is none. session_on then attaches a link for the unit
 * and builds the client on it. A bad address or baud rate returns before the pool is touched, and
 * a failed attach returns connection_failed.
 */
#include "modbus/client/shared_masters.hpp"

#include <fmt/format.h>

#include "modbus/client/device_address.hpp"
#include "modbus/client/rtu_master.hpp"
#include "modbus/client/tcp_master.hpp"
#include "modbus/serial/serial_port.hpp"

namespace qv::modbus {

namespace {

using Clock = std::chrono::steady_clock;

// The session on the line, its own strand running what it does above the link.
Task<Outcome<std::shared_ptr<ModbusClient>>> session_on(std::shared_ptr<SharedLine> line, std::uint8_t unit,
                                                        Endianness endianness, SessionSettings settings) {
    auto attaching = line->attach(unit);
    auto link = co_await std::move(attaching);
    if (!link) co_return MasterError::connection_failed(link.error());
    // Reopening attaches to the same line again instead of opening a transport of the session's
    // own. The captured pointer keeps the line alive as long as this opener exists, which the
    // pool's weak entry does not.
    LinkOpener reopen = [line, unit] { return line->attach(unit); };
    asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return std::make_shared<ModbusClient>(std::move(strand), std::move(link).value(), endianness,
                                             std::move(settings), std::move(reopen));
}

}  // namespace

Task<Outcome<std::shared_ptr<ModbusClient>>> connect_tcp_shared(ModbusConfig config, LinePool& lines) {
    const std::string text = config.ip + ":" + std::to_string(config.port);
    auto endpoint = parse_device_address(text);
    if (!endpoint) co_return MasterError::invalid_config(fmt::format("Invalid address '{}': {}", text, endpoint.error()));
    auto executor = co_await asio::this_coro::executor;
    SessionSettings settings = SessionSettings::from(config);
    // The outer lambda borrows locals and is valid only during this call; the inner one stays with
    // the line, so it copies what it needs. Its deadline is computed at each opening, so a later
    // one gets the full time-out again.
    auto line = lines.line("tcp " + text, [&] {
        asio::any_io_executor strand = asio::make_strand(executor);
        return std::make_shared<SharedLine>(
            strand, [strand, endpoint = *endpoint, unit = config.unit_id, timeout = settings.timeout] {
                return open_tcp_link(strand, endpoint, unit, Clock::now() + timeout);
            });
    });
    auto opening = session_on(std::move(line), config.unit_id, config.endianness, std::move(settings));
    co_return co_await std::move(opening);
}

Task<Outcome<std::shared_ptr<ModbusClient>>> connect_rtu_shared(SerialConfig config, std::uint8_t unit_id,
                                                                SessionOptions options, LinePool& lines) {
    if (!SerialPort::supports_baud_rate(config.baud_rate))
        co_return MasterError::invalid_config(fmt::format("Unsupported baud rate {}", config.baud_rate));
    auto executor = co_await asio::this_coro::executor;
    // The prefix keeps serial keys apart from the TCP ones in the same pool.
    auto line = lines.line("rtu " + config.port_name + " " + short_text(config), [&] {
        asio::any_io_executor strand = asio::make_strand(executor);
        return std::make_shared<SharedLine>(strand,
                                            [config, strand, unit_id] { return open_line(config, strand, unit_id); });
    });
    auto opening = session_on(std::move(line), unit_id, Endianness::Big, SessionSettings::from(options, config.port_name));
    co_return co_await std::move(opening);
}

}  // namespace qv::modbus
