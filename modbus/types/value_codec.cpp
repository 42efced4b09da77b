#include "modbus/types/value_codec.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace qv::modbus {
namespace {

constexpr std::uint16_t byte_swap(std::uint16_t w) { return static_cast<std::uint16_t>((w << 8) | (w >> 8)); }

std::uint32_t join_u32(std::uint16_t w0, std::uint16_t w1, Endianness order) {
    std::uint16_t hi = w0, lo = w1;
    switch (order) {
        case Endianness::Big: break;
        case Endianness::Little: hi = w1, lo = w0; break;
        case Endianness::Swapped: hi = byte_swap(w0), lo = byte_swap(w1); break;
    }
    return (std::uint32_t{hi} << 16) | lo;
}

std::uint64_t join_u64(std::span<const std::uint16_t> w, Endianness order) {
    std::array<std::uint16_t, 4> q{w[0], w[1], w[2], w[3]};
    switch (order) {
        case Endianness::Big: break;
        case Endianness::Little: q = {w[1], w[0], w[3], w[2]}; break;
        case Endianness::Swapped: q = {byte_swap(w[0]), byte_swap(w[1]), byte_swap(w[2]), byte_swap(w[3])}; break;
    }
    return (std::uint64_t{q[0]} << 48) | (std::uint64_t{q[1]} << 32) | (std::uint64_t{q[2]} << 16) | q[3];
}

std::vector<std::uint16_t> split_u64(std::uint64_t p, Endianness order) {
    const std::uint16_t q0 = static_cast<std::uint16_t>(p >> 48), q1 = static_cast<std::uint16_t>(p >> 32),
                        q2 = static_cast<std::uint16_t>(p >> 16), q3 = static_cast<std::uint16_t>(p);
    switch (order) {
        case Endianness::Big: return {q0, q1, q2, q3};
        case Endianness::Little: return {q1, q0, q3, q2};
        case Endianness::Swapped: return {byte_swap(q0), byte_swap(q1), byte_swap(q2), byte_swap(q3)};
    }
    return {q0, q1, q2, q3};
}

// Truncate toward zero and clamp to [lo, hi]; not-a-number gives 0. The comparisons
// happen in double so no out-of-range conversion is ever evaluated.
template <typename I>
I saturate(double v) {
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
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
    if (mag > max && !std::isnan(v)) {
        const float r = mag >= overflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
        return std::signbit(v) ? -r : r;
    }
    return static_cast<float>(v);
}

}  // namespace

std::array<std::uint16_t, 2> split_u32(std::uint32_t pattern, Endianness order) {
    const auto hi = static_cast<std::uint16_t>(pattern >> 16), lo = static_cast<std::uint16_t>(pattern);
    switch (order) {
        case Endianness::Big: return {hi, lo};
        case Endianness::Little: return {lo, hi};
        case Endianness::Swapped: return {byte_swap(hi), byte_swap(lo)};
    }
    return {hi, lo};
}

double parse_register(std::span<const std::uint16_t> words, RegisterType type, Endianness order) {
    if (words.size() < register_count(type)) return std::numeric_limits<double>::quiet_NaN();
    switch (type) {
        case RegisterType::Int16: return static_cast<std::int16_t>(words[0]);
        case RegisterType::Uint16: return words[0];
        case RegisterType::Int32: return static_cast<std::int32_t>(join_u32(words[0], words[1], order));
        case RegisterType::Float32: return std::bit_cast<float>(join_u32(words[0], words[1], order));
        case RegisterType::Float64: return std::bit_cast<double>(join_u64(words, order));
    }
    return std::numeric_limits<double>::quiet_NaN();
}

std::vector<std::uint16_t> value_to_words(RegisterType type, Endianness order, double value) {
    auto pair = [](std::array<std::uint16_t, 2> w) { return std::vector<std::uint16_t>{w[0], w[1]}; };
    switch (type) {
        case RegisterType::Int16: return {static_cast<std::uint16_t>(saturate<std::int16_t>(value))};
        case RegisterType::Uint16: return {saturate<std::uint16_t>(value)};
        case RegisterType::Int32:
            return pair(split_u32(static_cast<std::uint32_t>(saturate<std::int32_t>(value)), order));
        case RegisterType::Float32: return pair(split_u32(std::bit_cast<std::uint32_t>(to_float32(value)), order));
        case RegisterType::Float64: return split_u64(std::bit_cast<std::uint64_t>(value), order);
    }
    return {0};
}

}  // namespace qv::modbus
