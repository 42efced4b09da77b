/*
 * Reads and writes the header in front of a Modbus TCP PDU and cuts one whole frame off the start
 * of received bytes.
 */
#include "modbus/codec/mbap.hpp"

#include <fmt/format.h>

#include "modbus/codec/bytes.hpp"

namespace qv::modbus {

using detail::get_u16;
using detail::put_u16;

// `b` must hold at least seven bytes; split_frame makes sure of that before calling.
MbapHeader read_mbap(std::span<const std::uint8_t> b) {
    return {get_u16(&b[0]), get_u16(&b[2]), get_u16(&b[4]), b[6]};
}

void write_mbap(std::span<std::uint8_t> out, FrameIds ids, std::size_t pdu_size) {
    auto* p = put_u16(out.data(), ids.transaction_id);
    p = put_u16(p, 0);
    p = put_u16(p, static_cast<std::uint16_t>(pdu_size + 1));
    *p = ids.unit_id;
}

std::variant<RawFrame, NeedMore, Undecodable> split_frame(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6) return NeedMore{};
    const std::uint16_t length = get_u16(&bytes[4]);
    // The length counts the unit id and the PDU, so 2 is the least that leaves room for a function
    // code.
    if (length < 2 || length > max_pdu_size + 1)
        return Undecodable{fmt::format("length field {} outside 2..{}", length, max_pdu_size + 1)};
    // A length of 6 makes a 12-byte frame with 5 PDU bytes.
    const std::size_t size = 6 + std::size_t{length};
    if (bytes.size() < size) return NeedMore{};
    return RawFrame{read_mbap(bytes), bytes.subspan(mbap_size, size - mbap_size), size};
}

}  // namespace qv::modbus
