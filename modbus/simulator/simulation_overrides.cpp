/*
 * Keeps held values by definition index and lays them over a list of values, leaving its other
 * entries alone.
 */
#include "modbus/simulator/simulation_overrides.hpp"

namespace qv::modbus {

void SimulationOverrides::hold(std::size_t index, double value) {
    std::lock_guard lk(mutex_);
    // Holding an index again replaces its value.
    held_[index] = value;
}

void SimulationOverrides::release_all() {
    std::lock_guard lk(mutex_);
    held_.clear();
}

void SimulationOverrides::apply_to(std::vector<double>& values) const {
    std::lock_guard lk(mutex_);
    for (const auto& [index, value] : held_)
        if (index < values.size()) values[index] = value;
}

}  // namespace qv::modbus
