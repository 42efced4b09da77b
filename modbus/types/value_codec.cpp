/*
 * Turns register words into numbers and back. Reading goes through join, which rebuilds one bit
 * pattern from the words, and then a cast to the wanted type; writing first fits the number to the
 * type with saturate or to_float32 and then lays its pattern out with split. The word order
 * matters only to types of two or four registers. 64-bit integers have a path of their own in both
 * directions, because a double would round them beyond 2^53.
 */
#include "modbus/types/value_codec.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace qv::modbus {
namespace {

// The shift happens in int, so the cast must drop the bits above 16: 0x1234 gives 0x123412, cut to
// 0x3412.
constexpr std::uint16_t byte_swap(std::uint16_t w) { return static_cast<std::uint16_t>((w << 8) | (w >> 8)); }

// Together these two tests describe all four orders: whether the words run backwards, and whether
// each word's bytes are exchanged.
constexpr bool reversed(Endianness o) { return o == Endianness::Little || o == Endianness::LittleSwapped; }
constexpr bool bytes_swapped(Endianness o) { return o == Endianness::Swapped || o == Endianness::LittleSwapped; }

// The n-word pattern (n = 2 or 4) held in words laid out in `order`.
std::uint64_t join(std::span<const std::uint16_t> words, std::size_t n, Endianness order) {
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Counts back from n, not from the span's size, so extra words are ignored; the caller
        // must have checked that n words exist. With LittleSwapped, {0x4433, 0x2211} is read as
        // 0x2211 then 0x4433, swapped to 0x1122 and 0x3344, and joined to 0x11223344.
        std::uint16_t w = words[reversed(order) ? n - 1 - i : i];
        if (bytes_swapped(order)) w = byte_swap(w);
        p = (p << 16) | w;
    }
    return p;
}

// The inverse of join for the same n and order: 0x11223344 as two Swapped words gives {0x2211,
// 0x4433}.
std::vector<std::uint16_t> split(std::uint64_t p, std::size_t n, Endianness order) {
    std::vector<std::uint16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto w = static_cast<std::uint16_t>(p >> (16 * (n - 1 - i)));
        out[i] = bytes_swapped(order) ? byte_swap(w) : w;
    }
    if (reversed(order)) std::reverse(out.begin(), out.end());
    return out;
}

// Truncate toward zero and clamp to [lo, hi]; not-a-number gives 0. The comparisons
// happen in double so no out-of-range conversion is ever evaluated (hi of a 64-bit type
// rounds up to 2^63 or 2^64, itself out of range, hence >=).
template <typename I>
I saturate(double v) {
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    // Must come first: not-a-number fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) return 0;
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(std::trunc(v));
}

// Round to the nearest single (ties to even). Converting a double beyond the float range
// is undefined behaviour in C++, so the overflow boundary is decided here: magnitudes at
// or above the midpoint between FLT_MAX and 2^128 round to infinity, the rest to FLT_MAX.
float to_float32(double v) {
    constexpr double max = std::numeric_limits<float>::max();
    constexpr double overflow = 0x1.ffffffp+127;  // (2 - 2^-24) * 2^127
    const double mag = std::fabs(v);
    // Works on the magnitude, with the sign put back below: -1e39 becomes minus infinity.
    // Not-a-number and values within range go to the plain cast.
    if (mag > max && !std::isnan(v)) {
        const float r = mag >= overflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
        return std::signbit(v) ? -r : r;
    }
    return static_cast<float>(v);
}

}  // namespace

std::array<std::uint16_t, 2> split_u32(std::uint32_t pattern, Endianness order) {
    const auto w = split(pattern, 2, order);
    return {w[0], w[1]};
}

double parse_register(std::span<const std::uint16_t> words, RegisterType type, Endianness order) {
    // Keeps join and words[0] inside the span for every type.
    if (words.size() < register_count(type)) return std::numeric_limits<double>::quiet_NaN();
    switch (type) {
        case RegisterType::Bool: return words[0] != 0 ? 1.0 : 0.0;
        case RegisterType::Int16: return static_cast<std::int16_t>(words[0]);
        case RegisterType::Uint16: return words[0];
        // The narrowing cast restores the sign: 0xFFFFFFFF reads as -1.
        case RegisterType::Int32: return static_cast<std::int32_t>(join(words, 2, order));
        case RegisterType::Uint32: return static_cast<double>(join(words, 2, order));
        case RegisterType::Float32: return std::bit_cast<float>(static_cast<std::uint32_t>(join(words, 2, order)));
        case RegisterType::Int64: return static_cast<double>(static_cast<std::int64_t>(join(words, 4, order)));
        case RegisterType::Uint64: return static_cast<double>(join(words, 4, order));
        case RegisterType::Float64: return std::bit_cast<double>(join(words, 4, order));
    }
    return std::numeric_limits<double>::quiet_NaN();
}

ModbusValue decode_value(std::span<const std::uint16_t> words, RegisterType type, Endianness order, double scale) {
    // Only an unscaled value can stay an integer: 2^53 + 1 survives here but would lose its last
    // digit as a double. A run that is too short falls through and becomes not-a-number.
    if (scale == 1.0 && words.size() >= 4) {
        if (type == RegisterType::Int64) return static_cast<std::int64_t>(join(words, 4, order));
        if (type == RegisterType::Uint64) return join(words, 4, order);
    }
    return parse_register(words, type, order) * scale;
}

// The value is written as given; no scale is undone here, unlike the multiplication in
// decode_value.
std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, double value) {
    switch (type) {
        // Not-a-number compares unequal to 0, so it needs its own test to write 0.
        case RegisterType::Bool: return {static_cast<std::uint16_t>(value != 0 && !std::isnan(value) ? 1 : 0)};
        case RegisterType::Int16: return {static_cast<std::uint16_t>(saturate<std::int16_t>(value))};
        case RegisterType::Uint16: return {saturate<std::uint16_t>(value)};
        case RegisterType::Int32: return split(static_cast<std::uint32_t>(saturate<std::int32_t>(value)), 2, order);
        case RegisterType::Uint32: return split(saturate<std::uint32_t>(value), 2, order);
        case RegisterType::Float32: return split(std::bit_cast<std::uint32_t>(to_float32(value)), 2, order);
        case RegisterType::Int64: return split(static_cast<std::uint64_t>(saturate<std::int64_t>(value)), 4, order);
        case RegisterType::Uint64: return split(saturate<std::uint64_t>(value), 4, order);
        case RegisterType::Float64: return split(std::bit_cast<std::uint64_t>(value), 4, order);
    }
    return {0};
}

std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, const ModbusValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        if (type == RegisterType::Int64) return split(static_cast<std::uint64_t>(*i), 4, order);
        // Saturates by hand, as a plain cast would turn -1 into the largest unsigned value.
        if (type == RegisterType::Uint64) return split(*i < 0 ? 0 : static_cast<std::uint64_t>(*i), 4, order);
    }
    if (const auto* u = std::get_if<std::uint64_t>(&value)) {
        constexpr auto int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (type == RegisterType::Uint64) return split(*u, 4, order);
        // Clamped before the layout, so 2^63 is written as 2^63 - 1 instead of a negative number.
        if (type == RegisterType::Int64) return split(std::min(*u, int64_max), 4, order);
    }
    // The cast to double selects the other overload. Floats and integers of up to 32 bits fit a
    // double exactly, so they lose nothing on the way.
    return value_to_words(type, order, std::visit([](auto x) { return static_cast<double>(x); }, value));
}

}  // namespace qv::modbus
