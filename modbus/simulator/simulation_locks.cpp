/*
 * Keeps one lock flag per definition, taken from a profile at the start, and copies the flags over
 * a profile's own on request.
 */
#include "modbus/simulator/simulation_locks.hpp"

#include <algorithm>

namespace qv::modbus {

SimulationLocks::SimulationLocks(const SimDeviceProfile& profile) {
    locked_.reserve(profile.registers.size());
    for (const auto& d : profile.registers) locked_.push_back(d.locked);
}

bool SimulationLocks::set(std::size_t index, bool locked) {
    // vector<bool> packs its flags together, so even writes to different indices need the mutex.
    std::lock_guard lk(mutex_);
    if (index >= locked_.size()) return false;
    locked_[index] = locked;
    return true;
}

void SimulationLocks::apply_to(SimDeviceProfile& profile) const {
    std::lock_guard lk(mutex_);
    const std::size_t n = std::min(locked_.size(), profile.registers.size());
    for (std::size_t i = 0; i < n; ++i) profile.registers[i].locked = locked_[i];
}

}  // namespace qv::modbus
