#pragma once
// Running a simulation: a task on the run time that ticks it on a periodic timer, writes
// each tick into the register store and publishes a copy of the values.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "modbus/server/slave_state.hpp"
#include "modbus/simulator/simulation.hpp"
#include "platform/asio.hpp"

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

// True while the simulation should go on; written by the command side, read by the task.
using RunningFlag = std::shared_ptr<std::atomic<bool>>;
using SharedSimulationValues = std::shared_ptr<SimulationValues>;

struct RunningSimulation {
    RunningFlag running;
    SharedSimulationValues values;
};

// Writes the start values into the store before returning, then launches the tick task on
// the executor and returns without waiting for it. The first tick is due at once, later
// ones every interval_ms from the start; ticks missed while the task ran late follow back
// to back. The task keeps its own handle to the store, the flag and the values, and ends
// (writing nothing more) at the first wake-up after stop_simulation.
// Requires interval_ms >= 1 (callers refuse 0); a 0 that slips through is taken as 1.
RunningSimulation start_simulation(Simulation sim, SlaveStore store, std::uint64_t interval_ms,
                                   asio::any_io_executor executor);

void stop_simulation(const RunningFlag& running);

}  // namespace qv::modbus
