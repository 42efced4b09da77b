#pragma once
// Big-endian field access and the wording of decode errors, shared by the encoders and
// decoders of this folder (which use nothing but the standard library).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv::modbus::detail {

inline std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

inline std::uint8_t* put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
    return p + 2;
}

// Pieces of text and numbers (in decimal) in a row.
template <typename... Parts>
std::string text(const Parts&... parts) {
    std::string s;
    auto append = [&s](const auto& part) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(part)>>)
            s += std::to_string(+part);
        else
            s += std::string_view(part);
    };
    (append(parts), ...);
    return s;
}

// "0x0A".
inline std::string hex2(std::uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(v));
    return buf;
}

// "0x00AB".
inline std::string hex4(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v));
    return buf;
}

}  // namespace qv::modbus::detail
