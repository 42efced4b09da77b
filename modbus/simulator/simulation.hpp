#pragma once
// A device profile being simulated. Each tick covers seconds_per_tick of simulated time:
// every unlocked gauge moves by a bounded random step while drawn back to its working
// point (its start value, or where the instrument's model puts it), the model then
// computes the quantities that follow from the others (instrument_model.hpp), and the
// counters rise by their rate (per simulated second) or by the integral of their power.
// The values are written into the slave's holding registers in the profile's fixed
// layout (see register_layout.hpp). Setpoints (writable definitions) are read back from
// the registers before each tick, so they keep what a master wrote.
//
// The arithmetic is done in a fixed order in double precision and the generator is the
// simulation's own, so a run from the same state is reproducible on any thread.
#include <cstdint>
#include <vector>

#include "modbus/server/slave_state.hpp"
#include "modbus/simulator/instrument_model.hpp"
#include "modbus/simulator/rng.hpp"
#include "modbus/types/records.hpp"

namespace qv::modbus {

// How strongly a gauge is drawn back to its working point each tick.
inline constexpr double kPullPerTick = 0.05;
// Where the simulated clock starts: noon of the first day.
inline constexpr double kStartClockS = 12.0 * 3600.0;

struct Simulation {
    // Takes the profile over; values start at each definition's "initial", unclamped. The
    // generator starts at rng_state (rng_state_for_seed gives one from a seed).
    explicit Simulation(SimDeviceProfile p, std::uint32_t rng_state = kRngSeed);

    // One tick: two draws for the model, then one per unlocked definition in order.
    void tick_values();

    // The setpoints take the values their registers hold (what a master wrote); a value
    // outside the definition's range, or not a number, leaves the setpoint as it was.
    void read_setpoints(const SlaveStore& store);

    // Writes every value (locked or not) under one hold of the store's lock, except the
    // setpoints, which are written only at the start and when the simulation itself
    // changed one (a reset done). Words at or beyond the store's length are skipped; the
    // others of the same definition still land. Returns how many registers now hold
    // another word than before.
    std::size_t write_to_slave(const SlaveStore& store);

    SimDeviceProfile profile;
    std::vector<double> values;  // one per definition, same order
    std::uint32_t rng_state;     // the generator's state, stepped by every draw
    double seconds_per_tick = 1.0;
    double clock_s = kStartClockS;  // simulated seconds since midnight of the first day
    bool day_cycle = false;         // the irradiance follows the sun's day (zero at night)
    InstrumentModel model;

private:
    std::vector<bool> setpoint_due_;  // setpoints the next write must carry
};

}  // namespace qv::modbus
