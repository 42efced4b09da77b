#pragma once
// Which of the bytes a Modbus TCP master has received answer the request it waits on.
// No I/O: the session reads the socket, hands the bytes in, and does what the verdict
// says. Kept across requests, because the answers to requests given up on may still come.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "modbus/codec/reply_codec.hpp"

namespace qv::modbus {

// The request an answer must belong to.
struct ExpectedAnswer {
    std::uint16_t transaction_id = 0;
    std::uint8_t function = 0;  // as sent, without the exception bit
    std::uint8_t unit_id = 0;
};

namespace answer {

// No whole frame yet, and nothing so far rules one out: read more.
struct NeedMoreBytes {};
// The request's answer (a reply or an exception): the first `size` bytes.
struct Taken {
    ReplyPdu pdu;
    std::size_t size = 0;
};
// A late answer to a request given up on: drop the first `size` bytes and match again.
struct Drop {
    std::size_t size = 0;
};
// The bytes are not this request's answer and the stream cannot be trusted past them:
// the request fails with `failure`, and the session starts again from a clean stream,
// discarding what it holds and what has already arrived. `frame_size` is the size of
// the whole frame at the front that was judged, 0 when the bytes did not frame.
struct Resync {
    std::string failure;
    std::size_t frame_size = 0;
};

}  // namespace answer

using AnswerVerdict = std::variant<answer::NeedMoreBytes, answer::Taken, answer::Drop, answer::Resync>;

class TcpAnswerMatcher {
public:
    // What the received bytes, oldest first, hold for the request that waits. A Drop
    // forgets the transaction it drops, so its answer is dropped once only.
    AnswerVerdict match(std::span<const std::uint8_t> received, ExpectedAnswer expected);

    // How many of the bytes at the front to keep before the next request goes out, with
    // nothing in flight. Whole frames stay (match() drops late answers and refuses the
    // rest); a partial frame after them stays only if it can be the beginning of a late
    // answer, since anything else would be framed together with the next answer.
    std::size_t kept_before_request(std::span<const std::uint8_t> received) const;

    // A request that ended without its answer: when the answer comes, it is dropped.
    // The last 8 are remembered; older ones are forgotten.
    void give_up(std::uint16_t transaction_id);
    // Some request given up on may still be answered.
    bool awaits_late_answers() const { return given_up_count_ > 0; }

private:
    bool is_given_up(std::uint16_t transaction_id) const;
    bool forget(std::uint16_t transaction_id);

    // Oldest first.
    std::array<std::uint16_t, 8> given_up_{};
    std::size_t given_up_count_ = 0;
};

}  // namespace qv::modbus
