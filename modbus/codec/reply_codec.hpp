#pragma once
// Reply frames: encoded by a slave, decoded by a master.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "modbus/codec/mbap.hpp"
#include "modbus/codec/pdu.hpp"

namespace qv::modbus {

// Writes the whole reply frame to a request of `function` at the start of out and
// returns its size. An ExceptionCode becomes (function | 0x80, code). out must hold at
// least max_adu_size bytes (0 is returned otherwise), so a caller can encode several
// replies into one buffer and send them together.
std::size_t encode_reply(std::span<std::uint8_t> out, FrameIds ids, std::uint8_t function, const Reply& reply);
Adu encode_reply(FrameIds ids, std::uint8_t function, const Reply& reply);

struct ReplyPdu {
    std::uint8_t function = 0;  // without the exception bit
    Reply reply;
};

// Responses to functions 3, 4, 6 and 16, and exception responses to any function.
// The read quantity is not checked here: a short answer is the caller's to judge.
std::variant<ReplyPdu, Undecodable> decode_reply_pdu(std::span<const std::uint8_t> pdu);

}  // namespace qv::modbus
