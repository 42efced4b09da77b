#pragma once
// Running a simulation: a task on the run time that ticks it on a periodic timer, writes
// each tick into the register store and publishes a copy of the values.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "modbus/server/slave_state.hpp"
#include "modbus/simulator/bulk_values.hpp"
#include "modbus/simulator/simulation.hpp"
#include "modbus/simulator/simulation_locks.hpp"
#include "platform/asio.hpp"
#include "platform/running_task.hpp"

namespace qv::modbus {

// The latest values of a simulation, behind their own lock (held only to copy).
class SimulationValues {
public:
    SimulationValues() = default;
    explicit SimulationValues(std::vector<double> values) : values_(std::move(values)) {}

    std::vector<double> copy() const {
        std::lock_guard lk(mutex_);
        return values_;
    }
    // Copies into the list already held, so a tick of unchanged length allocates nothing.
    void replace(const std::vector<double>& values) {
        std::lock_guard lk(mutex_);
        values_ = values;
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> values_;
};

using SharedSimulationValues = std::shared_ptr<SimulationValues>;

struct RunningSimulation {
    RunningTask ticks;  // stopping it ends the task; stop_and_wait() returns after its last write
    SharedSimulationValues values;
    SharedSimulationLocks locks;  // read at every tick: a change holds from the next one
    SharedRegisterIncrements increments;  // applied after each tick's values are written
};

// Told after each tick how many registers it changed (called on the tick task's executor).
using TickReport = std::function<void(std::size_t changed)>;

// The lock flags start as the profile's; each tick first reads the setpoints back from
// the store (Simulation::read_setpoints), covers sim.seconds_per_tick of simulated time,
// and then counts up the increments' ranges. Writes the start values into the store
// before returning, then launches the tick task on the executor and returns without waiting for it. The first tick is due at once, later
// ones every interval_ms from the start; ticks missed while the task ran late follow back
// to back. The task keeps its own handle to the store and the values, and ends (writing
// nothing more) at the first wake-up after a stop reaches it. The executor must run one
// handler at a time (running_task.hpp).
// Requires interval_ms >= 1 (callers refuse 0); a 0 that slips through is taken as 1.
RunningSimulation start_simulation(Simulation sim, SlaveStore store, std::uint64_t interval_ms,
                                   asio::any_io_executor executor, TickReport report = {});

}  // namespace qv::modbus
