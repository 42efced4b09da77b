#pragma once
// The simulator's random source: a 32-bit xorshift generator (shifts 13, 17, 5) with one
// state per thread, so draws never contend and a single worker thread replays the same
// sequence from the same seed.
#include <cstdint>

namespace qv::modbus {

inline constexpr std::uint32_t kRngSeed = 0xDEADBEEF;

// The calling thread's generator state: kRngSeed in every new thread, never reseeded.
inline constinit thread_local std::uint32_t RNG_STATE = kRngSeed;

// One step of the generator, without touching any state.
constexpr std::uint32_t xorshift32(std::uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// One draw from the calling thread's generator: state / 4294967295, in (0, 1].
inline double draw_unit() {
    RNG_STATE = xorshift32(RNG_STATE);
    return static_cast<double>(RNG_STATE) / 4294967295.0;
}

}  // namespace qv::modbus
