/*
 * Serves one master over TLS, from handshake to last request. The handshake races a deadline; on
 * failure the reason goes to the log, the socket is closed and the same text is returned.
 * Otherwise the certificate gives the master's identity, and write permission is settled once,
 * before the first request, and holds for the whole connection. The handler carries that decision
 * into the serving loop shared with plain connections, which sees only a stream.
 */
#include "modbus/tcp/tls_server_connection.hpp"

#include <fmt/format.h>

#include "modbus/tcp/allowed_masters.hpp"
#include "modbus/tcp/tls_identity.hpp"
#include "platform/clock.hpp"
#include "platform/deadline.hpp"

namespace qv::modbus {

namespace {

std::string master_address(asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    return ec ? std::string("(address unknown)") : plain_address(peer.address()).to_string();
}

std::string who_text(const PeerIdentity& id) {
    if (!id.has_certificate) return "no certificate";
    std::string text = id.common_name.empty() ? std::string("a certificate without a common name")
                                              : fmt::format("\"{}\"", id.common_name);
    text += id.role ? fmt::format(", role \"{}\"", *id.role) : std::string(", no role");
    return text;
}

}  // namespace

// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<Result<void>> serve_tls_connection_on(asio::ip::tcp::socket& socket, ssl::context& context,
                                           SlaveUnits::Router units, bool slave_read_only, ConnectionRules rules,
                                           Sender<SlaveLogEntry> log_tx) {
    // Taken before the handshake, because a connection that has since dropped may have no remote
    // endpoint left to name in the log.
    const std::string address = master_address(socket);
    TlsServerStream stream(socket, context);
    auto shaking = before(std::chrono::steady_clock::now() + tls_handshake_limit,
                          stream.async_handshake(ssl::stream_base::server, use_tuple));
    auto shaken = co_await std::move(shaking);
    std::string failure;
    // An empty result means the deadline came first, so only the second branch may dereference it.
    if (!shaken) {
        failure = fmt::format("no TLS handshake within {} s", tls_handshake_limit.count());
    } else if (auto [ec] = *shaken; ec) {
        failure = tls_failure_text(ec, stream.native_handle(), "the master");
    }
    if (!failure.empty()) {
        log_tx.send(SlaveLogEntry{unix_millis_now(), 0, 0, 0, fmt::format("TLS master {} refused: {}", address, failure),
                                  SlaveLogKind::Error});
        boost::system::error_code ignored;
        socket.close(ignored);
        co_return Err{std::move(failure)};
    }

    PeerIdentity id = peer_identity(stream.native_handle());
    // A role counts only on a certificate the CA vouched for.
    const bool verified = (SSL_CTX_get_verify_mode(context.native_handle()) & SSL_VERIFY_PEER) != 0 &&
                          SSL_get_verify_result(stream.native_handle()) == X509_V_OK;
    // Both tests are needed: OpenSSL's verify result is also X509_V_OK when no certificate was
    // presented, and without SSL_VERIFY_PEER no certificate was demanded or checked. The reset
    // comes before the permission and the log line, so an unverified certificate is logged with
    // "no role" and "read-only".
    if (!verified) id.role.reset();
    const bool may_write = role_may_write(id.role) && !slave_read_only;
    log_tx.send(SlaveLogEntry{unix_millis_now(), 0, 0, 0,
                              fmt::format("TLS master {}: {}, {}", address, who_text(id),
                                          may_write ? "may write" : "read-only"),
                              SlaveLogKind::Info});
    // units is captured by reference, which holds because the parameter lives in this coroutine's
    // frame until serving ends. An unknown unit gives no reply at all; a body that already is an
    // exception code is answered with that code without reaching the service.
    auto handler = [&units, may_write](std::uint8_t unit_id, const RequestBody& body) -> std::optional<Reply> {
        const SlaveService* service = units.find(unit_id);
        if (!service) return std::nullopt;
        if (const auto* own = std::get_if<ExceptionCode>(&body)) return Reply{*own};
        if (may_write) return service->call(std::get<Request>(body));
        return service->as_read_only().call(std::get<Request>(body));
    };
    auto serving = serve_connection_on(stream, handler, rules);
    // Awaited here rather than handed back, since the stream and handler are locals that the
    // serving task uses until it ends.
    co_return co_await std::move(serving);
}
#pragma GCC diagnostic pop

}  // namespace qv::modbus
