/*
 * Builds the short texts that traffic log entries show for requests, register and bit values,
 * exceptions and short answers. These are pure functions without shared state. The summary and
 * short-answer texts take their noun from item_name, so both call a function's items the same.
 */
#include "modbus/client/traffic_text.hpp"

#include <fmt/format.h>

namespace qv::modbus {

std::string read_request_text(std::uint16_t quantity) { return "count=" + std::to_string(quantity); }

std::string register_list_text(std::span<const std::uint16_t> words) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Each word takes eight characters with its quotes and two for the separator, so two words
    // reserve 22 and use 20.
    out.reserve(2 + words.size() * 10);
    out.push_back('[');
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ", ";
        const std::uint16_t w = words[i];
        out += "\"0x";
        // Takes the highest hex digit first, at shifts 12, 8, 4 and 0, which keeps leading zeros:
        // 0x00AB gives 0, 0, A, B.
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
        // Any nonzero byte shows as 1, not just the value 1.
        out.push_back(bits[i] ? '1' : '0');
    }
    out.push_back(']');
    return out;
}

std::string exception_meaning(std::uint8_t code) {
    switch (code) {
        case 0x01: return "Illegal Function";
        case 0x02: return "Illegal Data Address";
        case 0x03: return "Illegal Data Value";
        case 0x04: return "Server Device Failure";
        case 0x05: return "Acknowledge";
        case 0x06: return "Server Device Busy";
        case 0x08: return "Memory Parity Error";
        case 0x0A: return "Gateway Path Unavailable";
        case 0x0B: return "Gateway Target Device Failed to Respond";
        default: return "Unknown exception";
    }
}

// The code is padded to two hex digits, so 11 reads "Exception 0B Gateway Target Device Failed to
// Respond".
std::string exception_text(std::uint8_t code) { return fmt::format("Exception {:02X} {}", code, exception_meaning(code)); }

namespace {

// What one of a function's items is called: "register", "coil" or "input".
const char* item_name(std::uint8_t function) {
    // Functions not listed here, unknown ones included, fall through to "register".
    if (function == 1 || function == 5 || function == 15) return "coil";
    if (function == 2) return "input";
    return "register";
}

}  // namespace

std::string request_summary(std::uint8_t function, std::uint16_t start, std::uint16_t quantity) {
    return fmt::format("FC{} at {}, {} {}{}", function, start, quantity, item_name(function), quantity == 1 ? "" : "s");
}

std::string short_answer_text(std::uint8_t function, std::size_t got, std::uint16_t asked) {
    // Noun and verb follow different counts: got picks the plural of the item, asked picks "was"
    // or "were". Zero is plural, as in "Answer has 0 registers, 2 were asked".
    return fmt::format("Answer has {} {}{}, {} {} asked", got, item_name(function), got == 1 ? "" : "s", asked,
                       asked == 1 ? "was" : "were");
}

}  // namespace qv::modbus
