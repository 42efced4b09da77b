#include "modbus/tcp/tls_client_session.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "modbus/codec/bytes.hpp"
#include "modbus/link/io_error.hpp"
#include "modbus/tcp/tcp_answer_taking.hpp"
#include "modbus/tcp/tls_identity.hpp"
#include "platform/deadline.hpp"

namespace qv::modbus {

namespace {

struct BusyGuard {
    std::atomic<bool>& flag;
    ~BusyGuard() { flag.store(false); }
};

std::string certificate_text(const PeerIdentity& id) {
    const std::string name = id.common_name.empty() ? std::string("no common name") : "\"" + id.common_name + "\"";
    return fmt::format("{}, SHA-256 {}", name, id.fingerprint);
}

}  // namespace

TlsClientSession::TlsClientSession(std::unique_ptr<TlsClientStream> stream, std::shared_ptr<ssl::context> context,
                                   std::uint8_t unit_id, SlaveIdentity slave)
    : context_(std::move(context)), stream_(std::move(stream)), unit_id_(unit_id), slave_(std::move(slave)) {}

// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<ClientOutcome<ReplyPdu>> TlsClientSession::transact(std::uint8_t unit, Pdu request, Deadline deadline) {
    if (request.empty()) {
        wire_ = {};
        co_return Failure{"Request does not fit one frame"};
    }
    const std::uint8_t function = request[0];
    Adu adu = tcp_frame({0, unit}, request);
    auto outcome = co_await exchange(unit, function, std::move(adu), deadline);
    co_return outcome;
}

// The frame goes in one TLS record (one write); a write that a deadline or an error cut
// off leaves the stream unusable. A cancelled read loses no bytes: the TLS engine keeps
// what it has taken in for the next request.
Task<ClientOutcome<ReplyPdu>> TlsClientSession::exchange(std::uint8_t unit, std::uint8_t function, Adu request,
                                                         Deadline deadline) {
    if (busy_.exchange(true)) co_return Failure{"Another request is already in flight on this connection"};
    BusyGuard guard{busy_};
    wire_ = {};
    if (broken_) co_return Failure{*broken_, true};
    const std::uint16_t tid = next_tid_++;
    detail::put_u16(request.data(), tid);
    wire_.transaction_id = tid;
    wire_.sent.assign(request.data(), request.data() + request.size());
    rx_size_ = matcher_.kept_before_request({rx_.data(), rx_size_});
    // Named first, no braced list inside co_await: README "g++ 12 and coroutines".
    const ExpectedAnswer expected{tid, function, unit};

    wire_.sent_at = std::chrono::steady_clock::now();
    auto writing = before(deadline, asio::async_write(*stream_, asio::buffer(request.data(), request.size()), use_tuple));
    auto written = co_await std::move(writing);
    if (!written || std::get<0>(*written)) {
        broken_ = "Connection unusable: an earlier request was not sent whole";
        matcher_.give_up(tid);
        if (!written) co_return TimedOut{};
        co_return Failure{io_error_text(std::get<0>(*written)), true};
    }

    for (;;) {
        if (auto step = take_answer(expected)) {
            if (!std::holds_alternative<ReplyPdu>(*step)) matcher_.give_up(tid);
            co_return std::move(*step);
        }
        auto reading =
            before(deadline, stream_->async_read_some(asio::buffer(rx_.data() + rx_size_, rx_.size() - rx_size_), use_tuple));
        auto got = co_await std::move(reading);
        if (!got) {
            matcher_.give_up(tid);
            co_return TimedOut{};
        }
        auto [ec, n] = *got;
        rx_size_ += n;
        if (ec && n == 0) {
            const bool closed = ec == asio::error::eof || ec == ssl::error::stream_truncated;
            if (closed) co_return Failure{"Connection closed by peer", true};
            // Under TLS 1.3 the slave's verdict on this master's certificate comes after
            // the handshake, with the first answer.
            if (ec.category() == asio::error::get_ssl_category())
                co_return Failure{tls_failure_text(ec, nullptr, "the slave"), true};
            co_return Failure{io_error_text(ec), true};
        }
    }
}
#pragma GCC diagnostic pop

// What is still inside the TLS engine after bytes that cannot be trusted is judged with
// the next request: it cannot be drained without waiting.
std::optional<ClientOutcome<ReplyPdu>> TlsClientSession::take_answer(ExpectedAnswer expected) {
    auto step = take_tcp_answer(matcher_, rx_.data(), rx_size_, expected, wire_);
    if (step.resync) rx_size_ = 0;
    return std::move(step.outcome);
}

// No close_notify: it would wait for the peer. The slave reads the end of the TCP stream.
Result<void> TlsClientSession::close() {
    boost::system::error_code shutdown_ec, close_ec;
    auto& socket = stream_->next_layer();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, shutdown_ec);
    socket.close(close_ec);
    if (shutdown_ec) return Err{io_error_text(shutdown_ec)};
    if (close_ec) return Err{io_error_text(close_ec)};
    return {};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<Result<std::unique_ptr<RegisterLink>>> open_tls_link(asio::ip::tcp::socket socket,
                                                          std::shared_ptr<ssl::context> context,
                                                          std::string server_fingerprint, std::uint8_t unit_id,
                                                          std::chrono::steady_clock::time_point deadline) {
    boost::system::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto stream = std::make_unique<TlsClientStream>(std::move(socket), *context);
    auto shaking = before(deadline, stream->async_handshake(ssl::stream_base::client, use_tuple));
    auto shaken = co_await std::move(shaking);
    // A plain Modbus TCP slave waits for the rest of what it takes for a frame.
    if (!shaken)
        co_return Err{"The slave did not answer the TLS handshake within the time-out: it may not speak Modbus/TCP "
                      "Security"};

    if (slave_asked_for_certificate(stream->native_handle()))
        co_return Err{"TLS handshake with the slave failed: the slave requires a certificate of this master (a "
                      "cert_file and key_file)"};
    if (auto [ec] = *shaken; ec) co_return Err{tls_failure_text(ec, stream->native_handle(), "the slave")};
    const PeerIdentity id = peer_identity(stream->native_handle());
    const bool ca_checked = SSL_CTX_get_verify_mode(context->native_handle()) & SSL_VERIFY_PEER;
    if (!id.has_certificate) co_return Err{"The slave presented no certificate"};
    if (!server_fingerprint.empty()) {
        const auto accepted = normalised_fingerprint(server_fingerprint);
        if (!accepted) co_return Err{"The accepted fingerprint is not a SHA-256 fingerprint (32 bytes in hex)"};
        if (*accepted != id.fingerprint)
            co_return Err{fmt::format("The slave's certificate ({}) is not the one accepted (SHA-256 {})",
                                      certificate_text(id), *accepted)};
    } else if (!ca_checked) {
        co_return Err{fmt::format("The slave's certificate ({}) is not trusted: give the CA file that signs it, "
                                  "or accept its fingerprint",
                                  certificate_text(id))};
    }
    SlaveIdentity slave{id.common_name, id.fingerprint, SSL_get_version(stream->native_handle())};
    spdlog::info("TLS session with slave \"{}\" ({}, SHA-256 {})", slave.common_name, slave.protocol, slave.fingerprint);
    std::unique_ptr<RegisterLink> link =
        std::make_unique<TlsClientSession>(std::move(stream), std::move(context), unit_id, std::move(slave));
    co_return link;
}
#pragma GCC diagnostic pop

}  // namespace qv::modbus
