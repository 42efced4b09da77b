// Built with -ffp-contract=off: a fused multiply-add would round differently from the
// stated order of operations and change the values in their last bits.
#include "modbus/simulator/simulation.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "modbus/simulator/register_layout.hpp"

namespace qv::modbus {

namespace {

// Returns the number of words that changed.
template <std::size_t N>
std::size_t put_words(SlaveState::Batch& batch, std::size_t address, const std::array<std::uint16_t, N>& words) {
    const std::size_t n = batch.size();
    std::size_t changed = 0;
    // An address near the end of the store lands only the leading words: with n = 10 and address =
    // 8, words 0 and 1 are written and the rest dropped.
    for (std::size_t k = 0; k < N && address + k < n; ++k) {
        // The comparison must come before the set; after it, nothing would ever count as changed.
        changed += batch.get(address + k) != words[k];
        batch.set(address + k, words[k]);
    }
    return changed;
}

}  // namespace

// The model is built from the member because p has been moved from by then; this relies on profile
// being declared ahead of model.
Simulation::Simulation(SimDeviceProfile p, std::uint32_t start_state)
    : profile(std::move(p)), rng_state(start_state), model(profile) {
    values.reserve(profile.registers.size());
    for (const auto& d : profile.registers) values.push_back(d.initial);
    // Every flag starts set so that the first write_to_slave puts the start values into the
    // registers; a read_setpoints before that write would clear the flags and take whatever the
    // store held.
    setpoint_due_.assign(profile.registers.size(), true);
}

void Simulation::tick_values() {
    const double dt = seconds_per_tick;
    clock_s += dt;
    model.advance(rng_state);
    const std::size_t count = std::min(profile.registers.size(), values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const SimRegisterDef& d = profile.registers[i];
        if (d.locked) continue;  // held still, and it takes no draw
        // Drawn before the checks below, so a writable or derived definition uses up its draw too
        // and the later ones get the same random numbers whatever its kind.
        const double r = draw_unit(rng_state);
        if (d.writable || model.derived(i)) continue;
        if (d.is_counter) {
            if (model.integrated(i)) continue;
            // The rate varies by a twentieth either way: with counter_rate 10 and dt 1, r = 0 adds
            // 9.5 and r = 0.5 adds 10. No pull or clamp applies to counters.
            values[i] = ((r - 0.5) * d.counter_rate * 0.1 + d.counter_rate) * dt + values[i];
            continue;
        }
        // The working point is worked out from a half-updated list: earlier definitions already
        // hold this tick's value, later ones still the last tick's.
        const double target = model.moves_working_points() ? model.working_point(i, values) : d.initial;
        const double pull = kPullPerTick * (target - values[i]);
        // With drift 2, target 100, value 90 and r = 0.75, the step is 1 and the pull 0.5, giving
        // 91.5.
        const double v = (d.drift + d.drift) * r - d.drift + pull + values[i];
        // A range given upside down is taken in order rather than refused.
        const auto [lo, hi] = std::minmax(d.min, d.max);
        values[i] = std::clamp(v, lo, hi);
    }
    for (std::size_t i : model.settle(values, profile, clock_s, dt, day_cycle)) setpoint_due_[i] = true;
}

void Simulation::read_setpoints(const SlaveStore& store) {
    if (!store) return;
    auto batch = store->batch();
    const std::size_t n = batch.size();
    std::size_t address = profile.base_address;
    for (std::size_t i = 0; i < profile.registers.size() && i < values.size(); ++i) {
        const SimRegisterDef& d = profile.registers[i];
        const std::size_t span = register_span(d);
        // A setpoint not wholly inside the store is never read, so its flag stays set and
        // write_to_slave goes on writing the words that fit.
        if (d.writable && address + span <= n) {
            std::uint16_t words[kCounterWords] = {};
            for (std::size_t k = 0; k < span; ++k) words[k] = batch.get(address + k);
            const double v = value_of_words(d, words);
            const auto [lo, hi] = std::minmax(d.min, d.max);
            if (v >= lo && v <= hi) values[i] = v;  // false for NaN too
            // Cleared even when the value was refused, so the master's words stay in the register
            // while the simulation keeps its own value.
            setpoint_due_[i] = false;
        }
        address += span;
    }
}

std::size_t Simulation::write_to_slave(const SlaveStore& store) {
    if (!store) return 0;
    auto batch = store->batch();
    const std::size_t n = batch.size();
    std::size_t changed = 0;
    std::size_t address = profile.base_address;  // no wrap at 65536: size_t holds the sum
    const std::size_t count = std::min(profile.registers.size(), values.size());
    for (std::size_t i = 0; i < count && address < n; ++i) {
        const SimRegisterDef& d = profile.registers[i];
        // The store's lock is let go between read_setpoints and this write; leaving setpoints out
        // keeps a master's write made in between.
        const bool skip = d.writable && !setpoint_due_[i];
        if (d.is_counter) {
            if (!skip) changed += put_words(batch, address, counter_words(values[i]));
            address += kCounterWords;
        } else {
            if (!skip) changed += put_words(batch, address, gauge_words(values[i]));
            address += kGaugeWords;
        }
    }
    return changed;
}

}  // namespace qv::modbus
