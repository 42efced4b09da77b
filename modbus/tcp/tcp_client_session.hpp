#pragma once
// A master's end of one Modbus TCP connection, bound to one unit identifier. Each
// request is framed, sent in one write, and answered (or given up) by its deadline
// (platform/deadline_watch.hpp). One request at a time; the caller serialises them.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modbus/codec/pdu.hpp"
#include "modbus/codec/reply_codec.hpp"
#include "modbus/codec/tcp_answer_matcher.hpp"
#include "modbus/codec/tcp_frame.hpp"
#include "modbus/link/register_link.hpp"
#include "platform/asio.hpp"
#include "platform/deadline_watch.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

class TcpClientSession final : public RegisterLink {
public:
    TcpClientSession(asio::ip::tcp::socket socket, std::uint8_t unit_id);
    TcpClientSession(const TcpClientSession&) = delete;
    TcpClientSession& operator=(const TcpClientSession&) = delete;

    Task<ClientOutcome<ReplyPdu>> transact(std::uint8_t unit, Pdu request, Deadline deadline) override;
    std::uint8_t unit_id() const override { return unit_id_; }
    const char* medium() const override { return "tcp"; }

    // Shuts the connection down; the error is the system's text.
    Result<void> close() override;

private:
    // Stamps a fresh transaction id on the request, then sends it and waits for its answer.
    Task<ClientOutcome<ReplyPdu>> exchange(std::uint8_t unit, std::uint8_t function, Adu request, Deadline deadline);
    // Runs until an answer is taken, the transport fails, or the deadline passes.
    Task<ClientOutcome<ReplyPdu>> receive_after_send(const Adu& request, ExpectedAnswer expected, Deadline deadline);
    // An outcome read from the receive buffer, or nothing while more bytes are needed.
    std::optional<ClientOutcome<ReplyPdu>> take_answer(ExpectedAnswer expected);
    void resync();
    void drop_stale_fragment();

    asio::ip::tcp::socket socket_;
    std::uint8_t unit_id_;
    std::uint16_t next_tid_ = 1;
    std::optional<std::string> broken_;

    // Bytes received but not yet taken, kept across requests so that an answer that
    // straddles a time-out is still framed correctly.
    std::array<std::uint8_t, 2 * max_adu_size> rx_{};
    std::size_t rx_size_ = 0;

    // Knows the requests given up on, whose answers are dropped when they come.
    TcpAnswerMatcher matcher_;

    // Ends a read for an answer at its request's deadline by cancelling it (declared
    // after the socket, so it goes first).
    DeadlineWatch read_deadline_;
};

}  // namespace qv::modbus
