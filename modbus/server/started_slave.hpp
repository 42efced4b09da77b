#pragma once
// What starting a slave yields, whatever line it serves: the register store, the
// running server task and the log queue. The TCP and the RTU slave both hand one back.
#include <optional>
#include <string>

#include "modbus/server/slave_counters.hpp"
#include "modbus/server/slave_state.hpp"
#include "modbus/server/slave_units.hpp"
#include "modbus/types/records.hpp"
#include "platform/mpsc_queue.hpp"
#include "platform/running_task.hpp"

namespace qv::modbus {

// The log queue's bound: a reader slower than the masters loses records (counted by the
// queue) rather than the process growing or the service waiting for it. About 1 MB.
inline constexpr std::size_t slave_log_limit = 10'000;

struct StartedSlave {
    SlaveStore store;                  // the first unit's: N words, all 0
    RunningTask server;                // stopping it, or dropping it, stops the server
    Receiver<SlaveLogEntry> log_rx;    // one entry per served request, then "Server stopped"
    SharedSlaveCounters counters;      // masters connected and requests served, as they happen
    bool serial_line = false;          // one line, one master: no count of masters
    // Where a TCP slave listens ("127.0.0.1:5020"), and whether masters elsewhere on the
    // network reach it (not bound to a loopback address); nothing for a serial line.
    std::optional<std::string> listening;
    bool reachable_from_network = false;
    bool read_only = false;
    SharedSlaveUnits units;            // the units served, the first one's tables being `store`
};

}  // namespace qv::modbus
