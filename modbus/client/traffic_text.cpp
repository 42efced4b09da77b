#include "modbus/client/traffic_text.hpp"

namespace qv::modbus {

std::string read_request_text(std::uint16_t quantity) { return "count=" + std::to_string(quantity); }

std::string register_list_text(std::span<const std::uint16_t> words) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 + words.size() * 10);
    out.push_back('[');
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ", ";
        const std::uint16_t w = words[i];
        out += "\"0x";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(w >> shift) & 0xF]);
        out.push_back('"');
    }
    out.push_back(']');
    return out;
}

std::string bit_list_text(std::span<const std::uint8_t> bits) {
    std::string out;
    out.reserve(2 + bits.size() * 3);
    out.push_back('[');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (i) out += ", ";
        out.push_back(bits[i] ? '1' : '0');
    }
    out.push_back(']');
    return out;
}

}  // namespace qv::modbus
