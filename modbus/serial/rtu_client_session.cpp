/*
 * Carries one Modbus request at a time over a serial line and waits for the matching answer.
 * transact checks the request and builds its frame, exchange waits for silence, writes the frame
 * and hands over to receive, and take_input moves bytes from the port into the framer.
 * line_busy_until_ ties these steps together: the wait before sending and the end of an incomplete
 * answer are both reckoned from it. Calls must not overlap, since they share the framer, the timer
 * and wire_.
 */
#include "modbus/serial/rtu_client_session.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "modbus/codec/request_codec.hpp"
#include "modbus/link/io_error.hpp"
#include "modbus/serial/line_timing.hpp"
#include "platform/deadline.hpp"

namespace qv::modbus {

namespace {

constexpr std::uint8_t kBroadcast = 0;

}  // namespace

// timer_ takes its executor from port_, which is declared before it and so already built; the
// parameter has been moved from by then.
RtuClientSession::RtuClientSession(SerialPort port, std::uint8_t unit_id)
    : port_(std::move(port)), unit_id_(unit_id), timer_(port_.executor()) {}

Task<ClientOutcome<ReplyPdu>> RtuClientSession::transact(std::uint8_t unit, Pdu request, Deadline deadline) {
    wire_ = {};  // a request refused here never shows the last one's bytes
    if (request.empty()) co_return Failure{"Request does not fit one frame"};
    const std::uint8_t function = request[0];
    const bool write = function == fc::write_single_coil || function == fc::write_single_register ||
                       function == fc::write_multiple_coils || function == fc::write_multiple_registers;
    if (unit == kBroadcast && !write) co_return Failure{"Unit id 0 is the broadcast address: no device answers a read"};
    const RtuAdu adu = encode_rtu(unit, request);
    auto outcome = co_await exchange(unit, function, adu, deadline);
    if (unit == kBroadcast && std::holds_alternative<TimedOut>(outcome)) {
        // Nobody confirms a broadcast: the echo a device would send is the request itself
        // (functions 5, 6) or its first five bytes (15, 16).
        const std::size_t echo = function == fc::write_multiple_coils || function == fc::write_multiple_registers
                                     ? 5 : request.size();
        // For function 16 writing two registers the request has 10 bytes: function, address (2),
        // count (2), byte count, data (4). The first five are what a device would echo.
        auto decoded = decode_reply_pdu(std::span(request.data(), echo));
        if (auto* reply = std::get_if<ReplyPdu>(&decoded)) co_return std::move(*reply);
    }
    co_return outcome;
}

Result<void> RtuClientSession::close() {
    // A request waiting for silence sleeps on the timer, not on the port, so closing the port
    // alone would leave it asleep until its time came.
    timer_.cancel();
    return port_.close();
}

Task<ClientOutcome<ReplyPdu>> RtuClientSession::exchange(std::uint8_t unit, std::uint8_t function,
                                                         const RtuAdu& request, Deadline deadline) {
    wire_ = {};
    std::string failure;
    // Named first, not negated in the condition: README "g++ 12 and coroutines".
    const bool quiet = co_await await_silence(deadline, failure);
    if (!quiet) {
        // An empty text means the deadline came first; take_input fills it when the port failed.
        if (!failure.empty()) co_return Failure{std::move(failure)};
        co_return TimedOut{};
    }
    // Bytes gathered during the wait belong to no current request. Kept, a late answer from the
    // same unit could pass for the answer to this one.
    framer_.reset();
    wire_.sent.assign(request.begin(), request.end());
    wire_.sent_at = Clock::now();
    if (auto ec = co_await port_.write(request)) co_return Failure{io_error_text(ec), true};
    // write() returns once the system holds the bytes; the line carries them after that.
    line_busy_until_ = Clock::now() + frame_time(port_.config(), request.size());
    if (unit == kBroadcast) {
        // Nobody answers: the request is done once it has left, and the devices have had
        // their turnaround silence to act on it.
        timer_.expires_at(line_busy_until_ + inter_frame_silence(port_.config()));
        co_await timer_.async_wait(use_tuple);
        co_return TimedOut{};
    }
    co_return co_await receive(unit, function, deadline);
}

Task<bool> RtuClientSession::await_silence(Deadline deadline, std::string& failure) {
    const auto silence = inter_frame_silence(port_.config());
    for (;;) {
        // Each pass reads before it looks at the clock: bytes that came during the sleep move
        // line_busy_until_ forward, and the silence is then counted anew.
        if (!take_input(failure)) co_return false;
        const auto quiet_at = line_busy_until_ + silence;
        if (Clock::now() >= quiet_at) {
            if (!framer_.empty()) ++ignored_;  // a late or stray answer, never taken
            co_return true;
        }
        // Gives up at once, without sleeping, when the silence cannot be complete by the deadline.
        if (quiet_at > deadline) co_return false;
        timer_.expires_at(quiet_at);
        co_await timer_.async_wait(use_tuple);
    }
}

bool RtuClientSession::take_input(std::string& failure) {
    // Loops until the port has nothing more, so input longer than one buffer is taken in full. The
    // time noted is that of the read, not of the byte's arrival.
    std::uint8_t buf[max_rtu_size];
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = port_.read_available(buf, ec);
        if (ec) {
            failure = io_error_text(ec);
            return false;
        }
        if (n == 0) return true;
        framer_.push(std::span(buf, n));
        line_busy_until_ = Clock::now();
    }
}

Task<ClientOutcome<ReplyPdu>> RtuClientSession::receive(std::uint8_t unit, std::uint8_t function,
                                                        Deadline deadline) {
    const auto silence = inter_frame_silence(port_.config());
    std::string failure;
    for (;;) {
        // Finished frames are looked at before the clock, so an answer already in the framer
        // counts even when the deadline has just passed.
        while (auto frame = framer_.next()) {
            if ((*frame)[0] != unit) {
                ++ignored_;
                spdlog::debug("RTU: ignored a frame from unit {} (waiting for unit {})", (*frame)[0], unit);
                continue;
            }
            wire_.received.assign(frame->begin(), frame->end());
            wire_.received_at = Clock::now();
            const auto pdu = rtu_pdu(*frame);
            // An exception answer carries the request's function with the top bit set: 0x83
            // answers function 3 and passes here.
            if ((pdu[0] & ~fc::exception_bit) != function)
                co_return Failure{fmt::format("mismatching function codes: {} {}", function, pdu[0])};
            auto decoded = decode_reply_pdu(pdu);
            if (auto* bad = std::get_if<Undecodable>(&decoded)) co_return Failure{"invalid response: " + bad->reason};
            co_return std::move(std::get<ReplyPdu>(decoded));
        }

        const auto now = Clock::now();
        if (now >= deadline) co_return TimedOut{};
        // While a frame is incomplete, the silence that would end it is the next thing to
        // watch for; otherwise only the deadline.
        const bool partial = !framer_.empty();
        const auto gap_at = line_busy_until_ + silence;
        if (partial && now >= gap_at) {
            // The silence closes the incomplete frame; the framer is then asked again before any
            // further wait.
            framer_.gap();
            continue;
        }
        auto waiting = before(partial ? std::min<Clock::time_point>(gap_at, deadline) : deadline, port_.wait_readable());
        auto woke = co_await std::move(waiting);
        // Empty when the time came first; the next pass finds out whether that was the gap or the
        // deadline.
        if (woke) {
            if (const auto ec = *woke; ec && ec != asio::error::operation_aborted)
                co_return Failure{io_error_text(ec), true};
            if (!take_input(failure)) co_return Failure{std::move(failure)};
        }
    }
}

}  // namespace qv::modbus
