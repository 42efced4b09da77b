#pragma once
// Request frames: encoded by a master, decoded (and validated) by a slave.
#include <cstdint>
#include <span>
#include <variant>

#include "modbus/codec/mbap.hpp"
#include "modbus/codec/pdu.hpp"

namespace qv::modbus {

// Builders for the requests a master sends. Function 3 or 4 for a read. A write of more
// than max_write_quantity words does not fit a frame and yields an empty Adu.
Adu encode_read_request(FrameIds ids, std::uint8_t function, std::uint16_t start, std::uint16_t quantity);
Adu encode_write_single_request(FrameIds ids, std::uint16_t address, std::uint16_t value);
Adu encode_write_multiple_request(FrameIds ids, std::uint16_t start, std::span<const std::uint16_t> words);

// A decoded request PDU. Every standard function code is checked for its shape
// (sizes, byte counts against quantities, coil values); a PDU that breaks it is
// Undecodable. A well-formed register read of 0 or more than 125 registers, or write of
// 0 or more than 123, yields ExceptionCode::IllegalDataValue: the answer, without asking
// the handler. Views in the Request point into pdu.
using RequestPdu = std::variant<Request, ExceptionCode, Undecodable>;
RequestPdu decode_request_pdu(std::span<const std::uint8_t> pdu);

struct RequestFrame {
    MbapHeader header;
    std::uint8_t function = 0;
    std::variant<Request, ExceptionCode> body;
    std::size_t size = 0;  // bytes the frame occupies at the start of the buffer
};

// The first frame of a receive buffer. A protocol identifier other than 0 or an
// impossible length is reported as soon as it is visible, without waiting for the rest.
std::variant<RequestFrame, NeedMore, Undecodable> decode_request_frame(std::span<const std::uint8_t> bytes);

}  // namespace qv::modbus
