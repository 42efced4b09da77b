#pragma once
// The simulator's random source: a 32-bit xorshift generator (shifts 13, 17, 5). Each
// simulation holds its own state, so the same seed gives the same sequence whichever
// thread ticks it.
#include <cstdint>

namespace qv::modbus {

// A simulation's state unless it is given one.
inline constexpr std::uint32_t kRngSeed = 0xDEADBEEF;

// One step of the generator, without touching any state.
constexpr std::uint32_t xorshift32(std::uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// One draw: steps `state` and gives state / 4294967295, in (0, 1].
inline double draw_unit(std::uint32_t& state) {
    state = xorshift32(state);
    return static_cast<double>(state) / 4294967295.0;
}

// The generator state a seed gives; never 0, which the generator cannot leave.
constexpr std::uint32_t rng_state_for_seed(std::uint64_t seed) {
    // splitmix64's finaliser spreads neighbouring seeds over the whole state.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    const auto state = static_cast<std::uint32_t>(z ^ (z >> 32));
    return state == 0 ? kRngSeed : state;
}

}  // namespace qv::modbus
