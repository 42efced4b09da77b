#pragma once
// The slave's part of the application state, guarded by the slave-state lock of AppState.
// A slave is current ("running") while `store` is set.
//
// Lock order: the slave-state lock first; the register store's lock, the simulation
// values' lock and the loaded profile's lock only inside it, each released before it.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "modbus/server/slave_counters.hpp"
#include "modbus/server/slave_state.hpp"
#include "modbus/server/slave_units.hpp"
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

// One unit's simulation, owned by the simulation commands.
struct UnitSimulation {
    RunningTask ticks;                       // set while a simulation runs
    modbus::SharedSimulationValues values;   // of the profile last loaded or started
    modbus::SharedSimulationLocks locks;     // of the simulation last started, playing or paused
    modbus::SharedRegisterIncrements increments;  // of the simulation last started: counted up at its ticks
    std::shared_ptr<LoadedProfile> profile;  // set between a load and the next start
};

struct SlaveServerState {
    modbus::SlaveStore store;    // the first unit's tables; null: no slave is current
    RunningTask server;          // empty while no slave is current; dropping it stops the server
    modbus::SharedSlaveCounters counters;  // of the current slave
    modbus::SharedSlaveUnits units;        // the units the current slave serves
    bool serial_line = false;              // the current slave serves a serial line
    std::optional<std::string> listening;  // as StartedSlave has them
    bool reachable_from_network = false;
    bool read_only = false;

    // The unit a command without "unit_id" means: the first one served (kept after a stop,
    // so that the last simulation's values can still be read).
    std::uint8_t first_unit = 1;
    // By unit id. The slave commands only end the running simulations (stop_simulation)
    // when their slave or unit goes.
    std::map<std::uint8_t, UnitSimulation> sims;
};

}  // namespace qv
