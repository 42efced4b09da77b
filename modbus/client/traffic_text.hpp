#pragma once
// The data texts of traffic log entries.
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

}  // namespace qv::modbus
