#pragma once
// Big-endian field access shared by the encoders and decoders of this folder.
#include <cstdint>

namespace qv::modbus::detail {

inline std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

inline std::uint8_t* put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
    return p + 2;
}

}  // namespace qv::modbus::detail
