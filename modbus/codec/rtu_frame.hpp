#pragma once
// The Modbus RTU envelope: the unit id in front of the PDU and a CRC-16 behind it,
// low byte first, around the same PDUs as TCP's (request_codec.hpp, reply_codec.hpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "modbus/codec/pdu.hpp"

namespace qv::modbus {

inline constexpr std::size_t rtu_overhead = 3;                            // unit id + CRC
inline constexpr std::size_t max_rtu_size = rtu_overhead + max_pdu_size;  // 256
inline constexpr std::size_t min_rtu_size = 4;                            // unit, function, CRC

using RtuAdu = FixedVector<std::uint8_t, max_rtu_size>;

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// Unit id, PDU, CRC. A PDU longer than max_pdu_size (or an empty one) yields an empty frame.
RtuAdu encode_rtu(std::uint8_t unit_id, std::span<const std::uint8_t> pdu);

// A whole frame (at least min_rtu_size bytes) whose last two bytes are the CRC of the rest.
bool crc_matches(std::span<const std::uint8_t> frame);

// The PDU of a frame that passed crc_matches: everything between unit id and CRC.
inline std::span<const std::uint8_t> rtu_pdu(std::span<const std::uint8_t> frame) {
    return frame.subspan(1, frame.size() - rtu_overhead);
}

// RTU has no length field: a frame's length follows from its function code and, for
// some codes, a byte count inside it. Given the first bytes of a frame, these give its
// whole length (CRC included), or nullopt when more bytes are needed to tell
// (`*unknown` stays false) or when the function has no length rule (`*unknown` set):
// such a frame ends only with the silence on the line.
std::optional<std::size_t> reply_frame_length(std::span<const std::uint8_t> head, bool* unknown);
std::optional<std::size_t> request_frame_length(std::span<const std::uint8_t> head, bool* unknown);

}  // namespace qv::modbus
