#pragma once
// The data texts of traffic log entries.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::modbus {

// A read request: "count=" and the quantity in decimal.
std::string read_request_text(std::uint16_t quantity);

// Register words in order, each as a quoted 0x and four upper-case hex digits:
// ["0x4366", "0x8000"]; no words give [].
std::string register_list_text(std::span<const std::uint16_t> words);

// Bits read from coils or discrete inputs, in order: [1, 0, 1]; no bits give [].
std::string bit_list_text(std::span<const std::uint8_t> bits);

// "Illegal Data Address" for code 2: the standard's names for 01-06, 08, 0A and 0B,
// "Unknown exception" for any other.
std::string exception_meaning(std::uint8_t code);

// "Exception 02 Illegal Data Address"
std::string exception_text(std::uint8_t code);

// The request an outcome belongs to: "FC3 at 4999, 2 registers"; the bit functions count
// "coils" (1, 5, 15) or "inputs" (2), and one of anything is singular.
std::string request_summary(std::uint8_t function, std::uint16_t start, std::uint16_t quantity);

// A read answered with fewer items than it asked for: "Answer has 1 register, 2 were asked".
std::string short_answer_text(std::uint8_t function, std::size_t got, std::uint16_t asked);

}  // namespace qv::modbus
