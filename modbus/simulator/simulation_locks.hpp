#pragma once
// Which definitions of a simulation are held still, shared between the commands that
// change it and the tick task that reads it at each tick. A plain lock, held only for a
// copy or a write.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "modbus/types/records.hpp"

namespace qv::modbus {

class SimulationLocks {
public:
    explicit SimulationLocks(const SimDeviceProfile& profile);

    // False (nothing changes) when index is not a definition of the profile.
    bool set(std::size_t index, bool locked);
    // Copies the flags into the profile's definitions (as many as both have).
    void apply_to(SimDeviceProfile& profile) const;

private:
    mutable std::mutex mutex_;
    std::vector<bool> locked_;
};

using SharedSimulationLocks = std::shared_ptr<SimulationLocks>;

}  // namespace qv::modbus
