#include "modbus/tcp/tcp_client_session.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "modbus/codec/bytes.hpp"
#include "modbus/link/io_error.hpp"
#include "modbus/tcp/tcp_answer_taking.hpp"
#include "platform/deadline.hpp"

namespace qv::modbus {

namespace {

// Writes what is left of a request and counts what went, also when the write is
// cancelled part way (the deadline's group waits for it to end).
Task<std::tuple<boost::system::error_code, std::size_t>> write_rest(asio::ip::tcp::socket& socket,
                                                                   asio::const_buffer rest, std::size_t& written) {
    auto [ec, n] = co_await asio::async_write(socket, rest, use_tuple);
    written += n;
    co_return std::tuple{ec, n};
}

}  // namespace

TcpClientSession::TcpClientSession(asio::ip::tcp::socket socket, std::uint8_t unit_id)
    : socket_(std::move(socket)), unit_id_(unit_id), read_deadline_(socket_.get_executor(), [this] {
          boost::system::error_code ignored;
          socket_.cancel(ignored);
      }) {
    // Requests are small and answered one by one: do not let Nagle hold one back.
    boost::system::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Writes and the clean-up reads of resync() never wait.
    socket_.non_blocking(true, ignored);
}

// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<ClientOutcome<ReplyPdu>> TcpClientSession::transact(std::uint8_t unit, Pdu request, Deadline deadline) {
    if (request.empty()) {
        wire_ = {};  // nothing crossed the wire for this request
        co_return Failure{"Request does not fit one frame"};
    }
    const std::uint8_t function = request[0];
    Adu adu = tcp_frame({0, unit}, request);
    auto outcome = co_await exchange(unit, function, std::move(adu), deadline);
    co_return outcome;
}
#pragma GCC diagnostic pop

Task<ClientOutcome<ReplyPdu>> TcpClientSession::exchange(std::uint8_t unit, std::uint8_t function, Adu request,
                                                         Deadline deadline) {
    // Cleared before any early return, so a refused request never shows the last one's bytes.
    wire_ = {};
    if (broken_) co_return Failure{*broken_, true};
    const std::uint16_t tid = next_tid_++;
    detail::put_u16(request.data(), tid);
    wire_.transaction_id = tid;
    wire_.sent.assign(request.data(), request.data() + request.size());

    ClientOutcome<ReplyPdu> outcome = TimedOut{};
    try {
        // Named first, no braced list inside co_await: README "g++ 12 and coroutines".
        const ExpectedAnswer expected{tid, function, unit};
        outcome = co_await receive_after_send(request, expected, deadline);
    } catch (const std::exception& e) {
        outcome = Failure{e.what()};
    }
    // Anything but an answer leaves this request's reply possibly still on its way.
    if (!std::holds_alternative<ReplyPdu>(outcome)) matcher_.give_up(tid);
    co_return outcome;
}

// A cancelled read loses no bytes: whatever arrived stays in rx_ for the next request.
Task<ClientOutcome<ReplyPdu>> TcpClientSession::receive_after_send(const Adu& request, ExpectedAnswer expected,
                                                                    Deadline deadline) {
    drop_stale_fragment();
    // One write for the whole frame: some devices drop a request split across segments.
    // A request nearly always fits the socket's buffer, so it is written here at once
    // (the socket is non-blocking); only what does not fit waits for the socket.
    boost::system::error_code wec;
    wire_.sent_at = std::chrono::steady_clock::now();
    std::size_t written = socket_.write_some(asio::buffer(request.data(), request.size()), wec);
    if (wec == asio::error::would_block || wec == asio::error::try_again) wec = {};
    bool late = false;
    if (!wec && written < request.size()) {
        auto writing =
            before(deadline, write_rest(socket_, asio::buffer(request.data() + written, request.size() - written), written));
        auto sent = co_await std::move(writing);
        late = !sent;
        if (sent) wec = std::get<0>(*sent);
    }
    if (wec || late) {
        if (written > 0 && written < request.size())
            broken_ = "Connection unusable: an earlier request was only partly sent";
        if (late) co_return TimedOut{};
        co_return Failure{io_error_text(wec), true};
    }

    for (;;) {
        if (auto step = take_answer(expected)) co_return std::move(*step);
        if (std::chrono::steady_clock::now() >= deadline) co_return TimedOut{};
        read_deadline_.start(deadline);
        auto [ec, n] = co_await socket_.async_read_some(asio::buffer(rx_.data() + rx_size_, rx_.size() - rx_size_),
                                                        use_tuple);
        const bool late = read_deadline_.stop();
        rx_size_ += n;
        if (late && n == 0) co_return TimedOut{};  // a cancelled read took no bytes
        if (ec && n == 0) co_return Failure{io_error_text(ec), true};
    }
}

// Acts on the matcher's verdicts until one ends the request or more bytes are needed.
std::optional<ClientOutcome<ReplyPdu>> TcpClientSession::take_answer(ExpectedAnswer expected) {
    auto step = take_tcp_answer(matcher_, rx_.data(), rx_size_, expected, wire_);
    if (step.resync) resync();
    return std::move(step.outcome);
}

// After bytes that cannot be trusted, start the next request from a clean stream: drop
// what is buffered and what has already arrived on the socket.
void TcpClientSession::resync() {
    rx_size_ = 0;
    boost::system::error_code ec;
    for (std::size_t drained = 0; drained < 64 * 1024;) {
        const std::size_t ready = socket_.available(ec);
        if (ec || ready == 0) return;
        const std::size_t n = socket_.read_some(asio::buffer(rx_.data(), std::min(ready, rx_.size())), ec);
        if (ec) return;
        drained += n;
    }
}

// Called with nothing in flight. Bytes that arrived after the last request ended are
// taken in first, so a fragment that came after a time-out is judged as well; the
// matcher says which to keep.
void TcpClientSession::drop_stale_fragment() {
    // With nothing kept and no request given up on, every request so far took its own
    // answer whole: no late bytes are on their way, and the socket is not asked (an ioctl
    // per request on the read's path).
    if (rx_size_ == 0 && !matcher_.awaits_late_answers()) return;
    boost::system::error_code ec;
    if (const std::size_t ready = socket_.available(ec); !ec && ready > 0 && rx_size_ < rx_.size()) {
        const std::size_t n =
            socket_.read_some(asio::buffer(rx_.data() + rx_size_, std::min(ready, rx_.size() - rx_size_)), ec);
        if (!ec) rx_size_ += n;
    }
    rx_size_ = matcher_.kept_before_request({rx_.data(), rx_size_});
}

Result<void> TcpClientSession::close() {
    boost::system::error_code shutdown_ec, close_ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, shutdown_ec);
    socket_.close(close_ec);
    if (shutdown_ec) return Err{io_error_text(shutdown_ec)};
    if (close_ec) return Err{io_error_text(close_ec)};
    return {};
}

}  // namespace qv::modbus
