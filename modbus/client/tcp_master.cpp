/*
 * Connects to a Modbus TCP device, plain or under TLS, and wraps the link in a client session. The
 * address and TLS settings are checked before any connection is tried, so their errors come back
 * as invalid_config and not connection_failed. The first connection and every reopening go through
 * open_connection, with the same strand, endpoint and TLS context but a new deadline each time.
 */
#include "modbus/client/tcp_master.hpp"

#include <chrono>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "modbus/client/device_address.hpp"
#include "modbus/link/io_error.hpp"
#include "modbus/tcp/tcp_client_session.hpp"
#include "modbus/tcp/tls_client_session.hpp"
#include "platform/deadline.hpp"

namespace qv::modbus {

namespace {
using Clock = std::chrono::steady_clock;

// TLS on top of the connection, when the session is Modbus/TCP Security.
struct SecureLink {
    // Null means a plain connection; open_connection chooses by this pointer alone.
    std::shared_ptr<ssl::context> context;
    std::string server_fingerprint;
};

// One TCP connection attempt to the endpoint, on the session's strand, by the deadline.
Task<Result<std::unique_ptr<RegisterLink>>> open_connection(asio::any_io_executor strand,
                                                            asio::ip::tcp::endpoint endpoint, std::uint8_t unit_id,
                                                            Clock::time_point deadline, SecureLink tls) {
    asio::ip::tcp::socket socket(strand);
    auto connecting = before(deadline, socket.async_connect(endpoint, use_tuple));
    auto connected = co_await std::move(connecting);
    // Two layers of failure: an empty result means the deadline came first, while a result holding
    // an error code means the connect itself ended with an error.
    if (!connected) co_return Err{"No connection within the time-out"};
    auto [ec] = *connected;
    if (ec) co_return Err{io_error_text(ec)};
    if (tls.context) {
        // The handshake gets the same deadline, not a new time-out: with 1000 ms allowed and 300
        // ms spent connecting, 700 ms are left for it.
        auto securing = open_tls_link(std::move(socket), tls.context, tls.server_fingerprint, unit_id, deadline);
        co_return co_await std::move(securing);
    }
    std::unique_ptr<RegisterLink> link = std::make_unique<TcpClientSession>(std::move(socket), unit_id);
    co_return link;
}

}  // namespace

Task<Result<std::unique_ptr<RegisterLink>>> open_tcp_link(asio::any_io_executor strand, asio::ip::tcp::endpoint endpoint,
                                                          std::uint8_t unit_id, Clock::time_point deadline) {
    // Not a coroutine itself: it hands on the task of open_connection, with an empty SecureLink
    // selecting plain TCP.
    return open_connection(std::move(strand), endpoint, unit_id, deadline, SecureLink{});
}

Task<Outcome<std::shared_ptr<ModbusClient>>> connect_tcp(ModbusConfig config) {
    const std::string text = config.ip + ":" + std::to_string(config.port);
    auto endpoint = parse_device_address(text);
    if (!endpoint) co_return MasterError::invalid_config(fmt::format("Invalid address '{}': {}", text, endpoint.error()));

    asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
    SessionSettings settings = SessionSettings::from(config);
    SecureLink tls;
    if (config.tls) {
        // Built once and shared with the reopen lambda, so reconnecting does not load the TLS
        // settings again.
        auto context = make_tls_client_context(*config.tls);
        if (!context) co_return MasterError::invalid_config(context.error());
        tls = SecureLink{std::move(context).value(), config.tls->server_fingerprint};
    }
    auto opening = open_connection(strand, *endpoint, config.unit_id, Clock::now() + settings.timeout, tls);
    auto link = co_await std::move(opening);
    if (!link) co_return MasterError::connection_failed(link.error());

    // Captures copies, since the strand and settings are moved into the client below and this
    // function's locals are gone when it runs.
    LinkOpener reopen = [strand, endpoint = *endpoint, unit = config.unit_id, timeout = settings.timeout, tls] {
        return open_connection(strand, endpoint, unit, Clock::now() + timeout, tls);
    };
    co_return std::make_shared<ModbusClient>(std::move(strand), std::move(link).value(), config.endianness,
                                             std::move(settings), std::move(reopen));
}

}  // namespace qv::modbus
