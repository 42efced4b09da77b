// Built with -ffp-contract=off: a fused multiply-add would round differently from the
// stated order of operations and change the values in their last bits.
#include "modbus/simulator/simulation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "modbus/simulator/register_layout.hpp"

namespace qv::modbus {

static_assert(std::bit_cast<std::uint32_t>(kPhaseStep) == 0x3BE4C389);

namespace {

// How far the load cycle pushes a gauge this tick, by its unit (exact bytes).
float load_term(const SimRegisterDef& d, float deviation) {
    const std::string_view unit = d.unit;
    if (unit == "A" || unit == "W" || unit == "VA" || unit == "var")
        return std::fabs(static_cast<float>(d.initial)) * deviation * 0.1f;
    if (unit == "V" || unit == "kV") return -0.5f * deviation;
    return 0.0f;
}

// Returns the number of words that changed.
template <std::size_t N>
std::size_t put_words(SlaveState::Batch& batch, std::size_t address, const std::array<std::uint16_t, N>& words) {
    const std::size_t n = batch.size();
    std::size_t changed = 0;
    for (std::size_t k = 0; k < N && address + k < n; ++k) {
        changed += batch.get(address + k) != words[k];
        batch.set(address + k, words[k]);
    }
    return changed;
}

}  // namespace

Simulation::Simulation(SimDeviceProfile p, std::uint32_t start_state)
    : profile(std::move(p)), rng_state(start_state) {
    values.reserve(profile.registers.size());
    for (const auto& d : profile.registers) values.push_back(d.initial);
}

void Simulation::tick_values() {
    const double u = draw_unit(rng_state);
    const float jitter = static_cast<float>(u * 0.002 - 0.001);
    phase = std::fmod(jitter + (phase + kPhaseStep), kTwoPiF);
    if (profile.registers.empty()) return;

    const float deviation = (std::sin(phase) * 0.15f + 1.0f) - 1.0f;
    const std::size_t count = std::min(profile.registers.size(), values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const SimRegisterDef& d = profile.registers[i];
        if (d.locked) continue;  // held still, and it takes no draw
        const double r = draw_unit(rng_state);
        if (d.is_counter) {
            values[i] = ((r - 0.5) * d.counter_rate * 0.1 + d.counter_rate) + values[i];
            continue;
        }
        const float load = load_term(d, deviation);
        const double stepped = (d.drift + d.drift) * r - d.drift + values[i];
        double v = static_cast<double>(load) + stepped;
        // A range given upside down is taken in order rather than refused.
        const auto [lo, hi] = std::minmax(d.min, d.max);
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        values[i] = v;
    }
}

namespace {
std::size_t write_values(SlaveState::Batch& batch, const SimDeviceProfile& profile, const std::vector<double>& values) {
    const std::size_t n = batch.size();
    std::size_t changed = 0;
    std::size_t address = profile.base_address;  // no wrap at 65536: size_t holds the sum
    const std::size_t count = std::min(profile.registers.size(), values.size());
    for (std::size_t i = 0; i < count && address < n; ++i) {
        if (profile.registers[i].is_counter) {
            changed += put_words(batch, address, counter_words(values[i]));
            address += kCounterWords;
        } else {
            changed += put_words(batch, address, gauge_words(values[i]));
            address += kGaugeWords;
        }
    }
    return changed;
}
}  // namespace

std::size_t Simulation::write_to_slave(const SlaveStore& store) const {
    if (!store) return 0;
    auto batch = store->batch();
    return write_values(batch, profile, values);
}

}  // namespace qv::modbus
