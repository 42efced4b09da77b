/*
 * Converts values to register words and back, and walks a profile's definitions from its base
 * address to place them. Both walks advance by register_span(), so the addresses guarded and the
 * total needed agree.
 */
#include "modbus/simulator/register_layout.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace qv::modbus {

std::uint64_t counter_integer(double value) {
    // Written as a negation because every comparison with NaN is false.
    if (!(value > 0.0)) return 0;                  // negative, zero or NaN
    // This is 2^64; casting it or more to 64 bits would be undefined.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);      // in range: the cast truncates
}

std::array<std::uint16_t, kCounterWords> counter_words(double value) {
    const std::uint64_t n = counter_integer(value);
    // Each cast keeps the low 16 bits: 65541 gives 0, 0, 1, 5.
    return {static_cast<std::uint16_t>(n >> 48), static_cast<std::uint16_t>(n >> 32),
            static_cast<std::uint16_t>(n >> 16), static_cast<std::uint16_t>(n)};
}

std::array<std::uint16_t, kGaugeWords> gauge_words(double value) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    return {static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits)};
}

double value_of_words(const SimRegisterDef& d, const std::uint16_t* w) {
    if (d.is_counter) {
        const std::uint64_t n = (std::uint64_t{w[0]} << 48) | (std::uint64_t{w[1]} << 32) |
                                (std::uint64_t{w[2]} << 16) | std::uint64_t{w[3]};
        // Counts above 2^53 may be rounded, as a double cannot hold them all.
        return static_cast<double>(n);
    }
    return static_cast<double>(std::bit_cast<float>((std::uint32_t{w[0]} << 16) | w[1]));
}

WriteGuards setpoint_guards(const SimDeviceProfile& profile) {
    std::vector<GuardedValue> guards;
    std::size_t address = profile.base_address;
    for (const auto& d : profile.registers) {
        const std::size_t span = register_span(d);
        // A setpoint reaching past register 65535 gets no guard, as its address would not fit 16
        // bits.
        if (d.writable && address + span <= 65536) {
            const auto [lo, hi] = std::minmax(d.min, d.max);
            guards.push_back({static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(span), lo, hi});
        }
        // Read-only definitions take up room too.
        address += span;
    }
    if (guards.empty()) return nullptr;
    return std::make_shared<const std::vector<GuardedValue>>(std::move(guards));
}

std::size_t required_registers(const SimDeviceProfile& profile) {
    std::size_t words = profile.base_address;
    for (const auto& d : profile.registers) words += register_span(d);
    return words;
}

}  // namespace qv::modbus
