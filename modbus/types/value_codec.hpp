#pragma once
// Conversion between runs of 16-bit register words and one number, by type and word
// order. Pure functions: no allocation beyond the returned words, no failure.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "modbus/types/records.hpp"

namespace qv::modbus {

// Word order, registers in ascending address order, for a value whose words are W0..Wn
// most significant first (bs: the word's two bytes exchanged):
//   Big            W0, W1, ..., Wn            AB CD
//   Little         Wn, ..., W1, W0            CD AB
//   Swapped        bs(W0), ..., bs(Wn)        BA DC
//   LittleSwapped  bs(Wn), ..., bs(W0)        DC BA
// The same layouts as pymodbus's payload builder (word order, byte order).

// words must hold at least register_count(type) words; any beyond are ignored.
// A shorter run reads as not-a-number rather than touching memory it does not own.
// Bool reads a register as 1 when it is not 0. 64-bit integers beyond 2^53 round.
double parse_register(std::span<const std::uint16_t> words, RegisterType type, Endianness order);

// The value as the page sees it, scaled: Float64, except a 64-bit integer at scale 1,
// which keeps every digit (Int64 or UInt64). A short run reads as not-a-number.
ModbusValue decode_value(std::span<const std::uint16_t> words, RegisterType type, Endianness order, double scale);

// Exactly register_count(type) words. Integers truncate toward zero and saturate at the
// type's limits, not-a-number writing 0; float32 rounds to nearest-even, overflowing to
// infinity; float64 keeps the bit pattern; bool writes 1 for anything but 0.
std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, double value);
// The same for any value form; Int64 and UInt64 values reach 64-bit types exactly.
std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, const ModbusValue& value);

// A 32-bit pattern laid out as two registers.
std::array<std::uint16_t, 2> split_u32(std::uint32_t pattern, Endianness order);

}  // namespace qv::modbus
