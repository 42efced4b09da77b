#pragma once
// Reply PDUs: encoded by a slave, decoded by a master. The envelope goes around them
// elsewhere (tcp_frame.hpp, rtu_frame.hpp).
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "modbus/codec/pdu.hpp"

namespace qv::modbus {

// Writes the reply PDU to a request of `function` at the start of out and returns its
// size. An ExceptionCode becomes (function | 0x80, code). out must hold at least
// max_pdu_size bytes (0 is returned otherwise), so a caller can encode in place behind
// its envelope's header.
std::size_t encode_reply_pdu(std::span<std::uint8_t> out, std::uint8_t function, const Reply& reply);
Pdu reply_pdu(std::uint8_t function, const Reply& reply);

struct ReplyPdu {
    std::uint8_t function = 0;  // without the exception bit
    Reply reply;
};

// Responses to functions 1, 2, 3, 4, 5, 6, 15 and 16, and exception responses to any
// function; the answer to any other function is an OtherResponse, its shape unchecked. The read quantity is not checked here: a short answer is the caller's to
// judge.
std::variant<ReplyPdu, Undecodable> decode_reply_pdu(std::span<const std::uint8_t> pdu);

}  // namespace qv::modbus
