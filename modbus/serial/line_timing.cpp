/*
 * Computes line durations in whole nanoseconds, multiplying before dividing so that rounding down
 * happens once; baud_rate must not be 0.
 */
#include "modbus/serial/line_timing.hpp"

namespace qv::modbus {

unsigned bits_per_character(const SerialConfig& c) {
    return 1u + c.data_bits + (c.parity == Parity::None ? 0u : 1u) + c.stop_bits;
}

std::chrono::nanoseconds character_time(const SerialConfig& c) {
    return std::chrono::nanoseconds(1'000'000'000ull * bits_per_character(c) / c.baud_rate);
}

std::chrono::nanoseconds inter_frame_silence(const SerialConfig& c) {
    if (c.baud_rate > 19200) return std::chrono::microseconds(1750);
    // 3.5 is written as 7 / 2 to stay in integers: 10 bits at 9600 baud give 3,645,833 ns.
    return std::chrono::nanoseconds(1'000'000'000ull * bits_per_character(c) * 7 / (2ull * c.baud_rate));
}

std::chrono::nanoseconds frame_time(const SerialConfig& c, std::size_t bytes) {
    return std::chrono::nanoseconds(1'000'000'000ull * bits_per_character(c) * bytes / c.baud_rate);
}

}  // namespace qv::modbus
