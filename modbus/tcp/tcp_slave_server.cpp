#include "modbus/tcp/tcp_slave_server.hpp"

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "modbus/link/io_error.hpp"
#include "modbus/server/slave_service.hpp"
#include "modbus/tcp/allowed_masters.hpp"
#include "modbus/tcp/listener.hpp"
#include "modbus/tcp/open_connections.hpp"
#include "modbus/tcp/socket_address.hpp"
#include "modbus/tcp/tcp_server_connection.hpp"
#include "modbus/tcp/tls_server_connection.hpp"
#include "platform/clock.hpp"

namespace qv::modbus {

namespace {

using asio::ip::tcp;

// The seats keep the connection's place on its loop, and its master in the count of
// masters connected, until the connection ends; the entry keeps it where the server's
// stop closes it.
Task<void> serve_master(tcp::socket socket, SlaveUnits::Router units, ConnectionRules rules, ServeLoops::Seat,
                        SlaveCounters::Seat, OpenConnections open) {
    const auto entry = open.add(socket);
    auto handler = [&units](std::uint8_t unit_id, const RequestBody& body) -> std::optional<Reply> {
        const SlaveService* service = units.find(unit_id);
        if (!service) return std::nullopt;
        if (const auto* own = std::get_if<ExceptionCode>(&body)) return Reply{*own};
        return service->call(std::get<Request>(body));
    };
    auto serving = serve_connection_on(socket, handler, rules);
    auto done = co_await std::move(serving);
    if (!done && !open.closed()) spdlog::error("Slave connection error: {}", done.error());
}

Task<void> serve_tls_master(tcp::socket socket, std::shared_ptr<ssl::context> tls, SlaveUnits::Router units,
                            bool read_only, ConnectionRules rules, Sender<SlaveLogEntry> log_tx, ServeLoops::Seat,
                            SlaveCounters::Seat, OpenConnections open) {
    const auto entry = open.add(socket);
    auto serving = serve_tls_connection_on(socket, *tls, std::move(units), read_only, rules, std::move(log_tx));
    auto done = co_await std::move(serving);
    if (!done && !open.closed()) spdlog::error("Slave connection error: {}", done.error());
}

// Accept failures that pass: the process or the system is out of descriptors or buffer
// memory for the moment (a crowd of masters, each holding a connection). The masters
// that come meanwhile wait in the listen backlog until a connection closes.
bool short_of_resources(const boost::system::error_code& ec) {
    if (ec.category() != boost::system::system_category()) return false;
    switch (ec.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: return true;
        default: return false;
    }
}

constexpr auto resource_retry_pause = std::chrono::milliseconds(100);
// How long the stop waits for the closed connections to end before it says it stopped.
constexpr auto connections_end_limit = std::chrono::seconds(2);
constexpr auto connections_end_check = std::chrono::milliseconds(1);

// A master the list does not name is closed before any of its bytes is read, and the
// refusal logged; false for it.
bool admitted(tcp::socket& socket, const AllowedMasters& allowed, const Sender<SlaveLogEntry>& log_tx) {
    if (allowed.anyone()) return true;
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (!ec && allowed.admits(peer.address())) return true;
    const std::string who = ec ? std::string("(address unknown)") : plain_address(peer.address()).to_string();
    log_tx.send(SlaveLogEntry{unix_millis_now(), 0, 0, 0, fmt::format("Refused master {}: not in the allowed list", who),
                             SlaveLogKind::Info});
    socket.close(ec);
    return false;
}

// A stop cancels the pending accept or pause (running_task.hpp).
Task<void> run_server(tcp::acceptor acceptor, std::string address, std::shared_ptr<ServeLoops> loops, SharedSlaveUnits units,
                      bool read_only, ConnectionRules rules, AllowedMasters allowed, Sender<SlaveLogEntry> final_tx,
                      SharedSlaveCounters counters, std::shared_ptr<ssl::context> tls) {
    spdlog::info("Modbus slave server listening on {}", address);
    const auto strand = co_await asio::this_coro::executor;

    OpenConnections open;
    bool short_before = false;
    for (;;) {
        // Checked before each wait and after it: a stop that came between two waits (or
        // during a pause) cancelled nothing, and one may come as an accept completes.
        const bool stopped_before = co_await stop_requested();
        if (stopped_before) break;
        // Each connection lives on one of the serving loops, not on the server's strand.
        auto seat = loops->take_seat();
        const auto loop = seat.executor();
        auto [ec, socket] = co_await acceptor.async_accept(loop, use_tuple);
        const bool stopped_during = co_await stop_requested();
        if (stopped_during) break;
        if (ec && short_of_resources(ec)) {
            // Reported once per spell, then retried until descriptors are free again.
            if (!short_before) spdlog::error("Slave server error: {}", io_error_text(ec));
            short_before = true;
            asio::steady_timer pause(strand, resource_retry_pause);
            co_await pause.async_wait(use_tuple);
            continue;
        }
        short_before = false;
        if (ec) {
            spdlog::error("Slave server error: {}", io_error_text(ec));
            break;
        }
        if (!admitted(socket, allowed, final_tx)) continue;
        if (tls) {
            asio::co_spawn(loop,
                           serve_tls_master(std::move(socket), tls, SlaveUnits::router(units), read_only, rules, final_tx,
                                            std::move(seat), SlaveCounters::Seat(counters), open),
                           asio::detached);
            continue;
        }
        asio::co_spawn(loop, serve_master(std::move(socket), SlaveUnits::router(units), rules, std::move(seat), SlaveCounters::Seat(counters), open),
                       asio::detached);
    }

    boost::system::error_code ignored;
    acceptor.close(ignored);
    open.close_all();
    // "Server stopped" means no master is served any more: each closed connection has
    // ended by then (it takes a turn of its loop).
    const auto give_up = std::chrono::steady_clock::now() + connections_end_limit;
    asio::steady_timer check(strand);
    while (!open.empty() && std::chrono::steady_clock::now() < give_up) {
        check.expires_after(connections_end_check);
        co_await check.async_wait(use_tuple);
    }
    spdlog::info("Slave server stopped");
    final_tx.send_past_limit(SlaveLogEntry{unix_millis_now(), 0, 0, 0, "Server stopped", SlaveLogKind::Info});
}

}  // namespace

Result<StartedSlave> start_slave_server(const SlaveConfig& config, asio::any_io_executor executor,
                                        std::shared_ptr<ServeLoops> loops) {
    // An IPv6 address ("::1") takes its brackets here: the form lists addresses bare.
    const bool bare_v6 = config.bind_addr.find(':') != std::string::npos && !config.bind_addr.starts_with('[');
    const std::string host = bare_v6 ? "[" + config.bind_addr + "]" : config.bind_addr;
    const auto endpoint = parse_socket_address(host + ":" + std::to_string(config.port));
    if (!endpoint) return Err{"invalid socket address syntax"};
    auto allowed = AllowedMasters::parse(config.allowed_masters);
    if (!allowed) return std::move(allowed).take_error();
    // Out of descriptors before anything serves: an error like the ones later, not an abort.
    if (const auto ec = loops->start()) {
        spdlog::error("Slave server error: {}", io_error_text(ec));
        return Err{io_error_text(ec)};
    }
    std::shared_ptr<ssl::context> tls;
    if (config.tls) {
        auto context = make_tls_server_context(*config.tls);
        if (!context) return std::move(context).take_error();
        tls = std::move(context).value();
    }
    auto acceptor = open_listener(executor, *endpoint);
    if (!acceptor) return std::move(acceptor).take_error();

    auto store = std::make_shared<SlaveState>(config.register_count);
    auto [log_tx, log_rx] = make_queue<SlaveLogEntry>(slave_log_limit);
    auto counters = std::make_shared<SlaveCounters>();

    // The listener reports the address it really took (the port, when 0 was asked for).
    boost::system::error_code ec;
    auto local = acceptor->local_endpoint(ec);
    const std::string address = format_socket_address(ec ? *endpoint : local);

    ConnectionRules rules{SlaveService::served()};
    auto units = std::make_shared<SlaveUnits>(config.unit_id, store, config.answer_any_unit, log_tx, counters,
                                              config.read_only);
    auto server = spawn_stoppable(asio::make_strand(executor),
                                  run_server(std::move(acceptor).value(), address, std::move(loops), units,
                                             config.read_only, rules, std::move(allowed).value(), log_tx, counters,
                                             std::move(tls)));
    StartedSlave started{.store = std::move(store), .server = std::move(server), .log_rx = std::move(log_rx),
                         .counters = std::move(counters)};
    started.listening = address;
    started.reachable_from_network = !endpoint->address().is_loopback();
    started.read_only = config.read_only;
    started.units = std::move(units);
    return started;
}

}  // namespace qv::modbus
