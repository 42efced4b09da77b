#pragma once
// Serving templates the way the window's slave mode does: the same command bodies
// (slave_start or slave_start_rtu, slave_add_unit, then sim_start for each unit) called
// through the dispatcher.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/sim/sim_options.hpp"
#include "modbus/types/records.hpp"

namespace qv::sim {

// One template served at one unit of a port or line.
struct ServedDevice {
    modbus::SimDeviceProfile profile;
    std::optional<std::uint8_t> unit;   // none: the only device, answering every unit id over TCP (1 on a line)
    std::optional<std::uint64_t> seed;  // none: options.seed
};

// Starts the slave on options.port (or options.rtu) with a unit for each device, each
// with room for its whole template and its simulation ticking every options.interval_ms,
// its random walk from its seed. Fails with the command's error text (a port in use, a
// serial device that does not open); nothing runs then.
Result<void> start_serving(Dispatcher& dispatcher, const SimOptions& options, const std::vector<ServedDevice>& devices);

// Stops the simulations and the slave; returns once the commands have answered.
void stop_serving(Dispatcher& dispatcher);

// "TCP 127.0.0.1:5020" or "RTU /dev/ttyUSB0 19200 8E1".
std::string served_on(const SimOptions& options);

}  // namespace qv::sim
