#pragma once
// How a device profile's values sit in holding registers: a counter takes four words (an
// unsigned 64-bit integer), a gauge two (single-precision bits), most significant first.
#include <array>
#include <cstddef>
#include <cstdint>

#include "modbus/server/write_guards.hpp"
#include "modbus/types/records.hpp"

namespace qv::modbus {

inline constexpr std::size_t kCounterWords = 4;
inline constexpr std::size_t kGaugeWords = 2;

// Words the definition occupies.
constexpr std::size_t register_span(const SimRegisterDef& d) { return d.is_counter ? kCounterWords : kGaugeWords; }

// Holding registers a profile needs: its base address plus the words of its values.
std::size_t required_registers(const SimDeviceProfile& profile);

// Truncated toward zero and saturated: negative values and NaN give 0, 2^64 and above 2^64 - 1.
std::uint64_t counter_integer(double value);
std::array<std::uint16_t, kCounterWords> counter_words(double value);
// The value rounded to single precision; high word first.
std::array<std::uint16_t, kGaugeWords> gauge_words(double value);

// The value words of a definition hold (the reverse of the two above): `words` has
// register_span(d) entries.
double value_of_words(const SimRegisterDef& d, const std::uint16_t* words);

// The profile's setpoints (writable definitions) as the slave guards them: each within
// its definition's range. Null when it has none.
WriteGuards setpoint_guards(const SimDeviceProfile& profile);

}  // namespace qv::modbus
