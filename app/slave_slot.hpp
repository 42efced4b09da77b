#pragma once
// The slave's part of the application state, guarded by the slave-state lock of AppState.
// A slave is current ("running") while `store` is set.
//
// Lock order: the slave-state lock first; the register store's lock, the simulation
// values' lock and the loaded profile's lock only inside it, each released before it.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "modbus/server/slave_counters.hpp"
#include "modbus/server/slave_state.hpp"
#include "modbus/simulator/tick_task.hpp"
#include "modbus/types/records.hpp"
#include "platform/running_task.hpp"

namespace qv {

// A device profile loaded but not running; sim_lock_register edits its lock flags.
struct LoadedProfile {
    explicit LoadedProfile(modbus::SimDeviceProfile p) : profile(std::move(p)) {}
    std::mutex mutex;
    modbus::SimDeviceProfile profile;
};

struct SlaveServerState {
    modbus::SlaveStore store;    // null: no slave is current
    RunningTask server;          // empty while no slave is current; dropping it stops the server
    modbus::SharedSlaveCounters counters;  // of the current slave
    bool serial_line = false;              // the current slave serves a serial line
    std::optional<std::string> listening;  // as StartedSlave has them
    bool reachable_from_network = false;
    bool read_only = false;

    // Owned by the simulation commands; the slave commands only end a running simulation
    // (stop_simulation) when its slave goes.
    RunningTask sim_ticks;                       // set while a simulation runs
    modbus::SharedSimulationValues sim_values;   // of the profile last loaded or started
    modbus::SharedSimulationLocks sim_locks;     // of the simulation last started, playing or paused
    modbus::SharedRegisterIncrements sim_increments;  // of the simulation last started: counted up at its ticks
    std::shared_ptr<LoadedProfile> sim_profile;  // set between a load and the next start
};

}  // namespace qv
