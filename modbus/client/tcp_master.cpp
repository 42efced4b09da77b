#include "modbus/client/tcp_master.hpp"

#include <chrono>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "modbus/client/device_address.hpp"
#include "modbus/link/io_error.hpp"
#include "modbus/tcp/tcp_client_session.hpp"
#include "platform/deadline.hpp"

namespace qv::modbus {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

Task<Result<std::unique_ptr<RegisterLink>>> open_tcp_link(asio::any_io_executor strand, asio::ip::tcp::endpoint endpoint,
                                                          std::uint8_t unit_id, Clock::time_point deadline) {
    asio::ip::tcp::socket socket(strand);
    auto connecting = before(deadline, socket.async_connect(endpoint, use_tuple));
    auto connected = co_await std::move(connecting);
    if (!connected) co_return Err{"No connection within the time-out"};
    auto [ec] = *connected;
    if (ec) co_return Err{io_error_text(ec)};
    std::unique_ptr<RegisterLink> link = std::make_unique<TcpClientSession>(std::move(socket), unit_id);
    co_return link;
}

Task<Outcome<std::shared_ptr<ModbusClient>>> connect_tcp(ModbusConfig config) {
    const std::string text = config.ip + ":" + std::to_string(config.port);
    auto endpoint = parse_device_address(text);
    if (!endpoint) co_return MasterError::invalid_config(fmt::format("Invalid address '{}': {}", text, endpoint.error()));

    asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
    SessionSettings settings = SessionSettings::from(config);
    auto opening = open_tcp_link(strand, *endpoint, config.unit_id, Clock::now() + settings.timeout);
    auto link = co_await std::move(opening);
    if (!link) co_return MasterError::connection_failed(link.error());

    LinkOpener reopen = [strand, endpoint = *endpoint, unit = config.unit_id, timeout = settings.timeout] {
        return open_tcp_link(strand, endpoint, unit, Clock::now() + timeout);
    };
    co_return std::make_shared<ModbusClient>(std::move(strand), std::move(link).value(), config.endianness,
                                             std::move(settings), std::move(reopen));
}

}  // namespace qv::modbus
