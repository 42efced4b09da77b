#pragma once
// Serving a template the way the window's slave mode does: the same command bodies
// (slave_start or slave_start_rtu, then sim_start) called through the dispatcher.
#include <cstdint>
#include <string>

#include "app/dispatcher.hpp"
#include "app/sim/sim_options.hpp"
#include "modbus/types/records.hpp"

namespace qv::sim {

// Starts the slave with room for the whole template and the simulation ticking every
// options.interval_ms, its random walk from options.seed when there is one. Fails with
// the command's error text (a port in use, a serial device that does not open); nothing
// runs then.
Result<void> start_serving(Dispatcher& dispatcher, const SimOptions& options,
                           const modbus::SimDeviceProfile& profile);

// Stops the simulation and the slave; returns once both commands have answered.
void stop_serving(Dispatcher& dispatcher);

// "TCP 127.0.0.1:5020" or "RTU /dev/ttyUSB0 19200 8E1".
std::string served_on(const SimOptions& options);

}  // namespace qv::sim
