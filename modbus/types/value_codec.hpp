#pragma once
// Conversion between runs of 16-bit register words and one number, by type and word
// order. Pure functions: no allocation beyond the returned words, no failure.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "modbus/types/records.hpp"

namespace qv::modbus {

// Word order, registers in ascending address order (H/L: 32-bit halves, Q0..Q3: 64-bit
// quarters, most significant first; bs: the word's two bytes exchanged):
//   Big      H, L        Q0, Q1, Q2, Q3
//   Little   L, H        Q1, Q0, Q3, Q2   (halves keep their order; words swap within each)
//   Swapped  bs(H),bs(L) bs(Q0), bs(Q1), bs(Q2), bs(Q3)

// words must hold at least register_count(type) words; any beyond are ignored.
// A shorter run reads as not-a-number rather than touching memory it does not own.
double parse_register(std::span<const std::uint16_t> words, RegisterType type, Endianness order);

// Exactly register_count(type) words. Integers truncate toward zero and saturate at the
// type's limits, not-a-number writing 0; float32 rounds to nearest-even, overflowing to
// infinity; float64 keeps the bit pattern.
std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, double value);

// A 32-bit pattern laid out as two registers.
std::array<std::uint16_t, 2> split_u32(std::uint32_t pattern, Endianness order);

}  // namespace qv::modbus
