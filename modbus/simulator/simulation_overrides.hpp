#pragma once
// Values the simulation must hold for some definitions (a scenario's "set" and "ramp"),
// shared between whoever sets them and the tick task that reads them at each tick. A held
// definition keeps its value against the simulation's own movement until it is released;
// the quantities the model derives from it follow it.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::modbus {

class SimulationOverrides {
public:
    void hold(std::size_t index, double value);
    void release_all();
    // Puts the held values into `values` (indices beyond it are skipped); returns at once
    // while nothing is held.
    void apply_to(std::vector<double>& values) const;

private:
    mutable std::mutex mutex_;
    std::map<std::size_t, double> held_;
};

using SharedSimulationOverrides = std::shared_ptr<SimulationOverrides>;

}  // namespace qv::modbus
