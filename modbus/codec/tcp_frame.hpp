#pragma once
// The Modbus TCP envelope: a 7-byte MBAP header in front of each PDU.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "modbus/codec/pdu.hpp"

namespace qv::modbus {

inline constexpr std::size_t mbap_size = 7;
inline constexpr std::size_t max_adu_size = mbap_size + max_pdu_size;  // 260

struct MbapHeader {
    std::uint16_t transaction_id = 0;
    std::uint16_t protocol_id = 0;
    std::uint16_t length = 0;  // unit identifier plus PDU bytes
    std::uint8_t unit_id = 0;
    bool operator==(const MbapHeader&) const = default;
};

// What an encoder needs of the header; protocol 0 and the length are filled in.
struct FrameIds {
    std::uint16_t transaction_id = 0;
    std::uint8_t unit_id = 0;
};

// One whole frame, built on the stack.
using Adu = FixedVector<std::uint8_t, max_adu_size>;

// A frame found at the start of a buffer; pdu points into that buffer.
struct RawFrame {
    MbapHeader header;
    std::span<const std::uint8_t> pdu;
    std::size_t size = 0;  // bytes the whole frame occupies
};

// Reads the header fields from the first 7 bytes (bytes.size() >= 7).
MbapHeader read_mbap(std::span<const std::uint8_t> bytes);

// Writes header fields for a PDU of pdu_size bytes into out[0..7).
void write_mbap(std::span<std::uint8_t> out, FrameIds ids, std::size_t pdu_size);

// Frames by the length field alone: a length that cannot describe a PDU (below 2 or
// above 254) is undecodable as soon as it is visible. The protocol identifier is left
// to the caller, which knows whether a mismatch means garbage or a wrong answer.
std::variant<RawFrame, NeedMore, Undecodable> split_frame(std::span<const std::uint8_t> bytes);

// The header and the PDU, as one frame. An empty PDU, or one longer than max_pdu_size
// (what an encoder yields for a request that does not fit), yields an empty frame.
Adu tcp_frame(FrameIds ids, std::span<const std::uint8_t> pdu);

// Writes the whole reply frame to a request of `function` at the start of out and
// returns its size (see encode_reply_pdu). out must hold at least max_adu_size bytes (0
// is returned otherwise), so a caller can encode several replies into one buffer and
// send them together.
std::size_t encode_tcp_reply(std::span<std::uint8_t> out, FrameIds ids, std::uint8_t function, const Reply& reply);

struct RequestFrame {
    MbapHeader header;
    std::uint8_t function = 0;
    std::variant<Request, ExceptionCode> body;
    std::size_t size = 0;  // bytes the frame occupies at the start of the buffer
};

// The first request frame of a receive buffer, its PDU decoded as decode_request_pdu
// does. A protocol identifier other than 0 or an impossible length is reported as soon
// as it is visible, without waiting for the rest.
std::variant<RequestFrame, NeedMore, Undecodable> decode_request_frame(std::span<const std::uint8_t> bytes,
                                                                       ServedFunctions served = ServedFunctions::all());

}  // namespace qv::modbus
