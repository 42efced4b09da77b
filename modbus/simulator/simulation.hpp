#pragma once
// A device profile being simulated. Each tick moves every unlocked gauge by a bounded
// random step plus a slow load cycle (currents, powers, voltages) and every unlocked
// counter by its rate; the values are then written into the slave's holding registers
// in the profile's fixed layout (see register_layout.hpp).
//
// The arithmetic is pinned to the last bit (single-precision phase and load term,
// double-precision steps, in a fixed order) and the generator is the simulation's own,
// so a run from the same state is reproducible on any thread.
#include <cstdint>
#include <vector>

#include "modbus/server/slave_state.hpp"
#include "modbus/simulator/rng.hpp"
#include "modbus/types/records.hpp"

namespace qv::modbus {

// 2*pi in single precision; the phase stays in [0, kTwoPiF).
inline constexpr float kTwoPiF = 6.2831855f;
// Phase advance per tick: one load cycle takes 900 ticks on average.
inline constexpr float kPhaseStep = kTwoPiF / 900.0f;

struct Simulation {
    // Takes the profile over; values start at each definition's "initial", unclamped. The
    // generator starts at rng_state (rng_state_for_seed gives one from a seed).
    explicit Simulation(SimDeviceProfile p, std::uint32_t rng_state = kRngSeed);

    // One tick: one draw for the phase, then one per unlocked definition in order.
    void tick_values();

    // Writes every value (locked or not) under one hold of the store's lock. Words at or
    // beyond the store's length are skipped; the others of the same definition still land.
    // Returns how many registers now hold another word than before.
    std::size_t write_to_slave(const SlaveStore& store) const;

    SimDeviceProfile profile;
    std::vector<double> values;  // one per definition, same order
    float phase = 0.0f;          // radians in the load cycle
    std::uint32_t rng_state;     // the generator's state, stepped by every draw
};

}  // namespace qv::modbus
