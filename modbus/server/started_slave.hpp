#pragma once
// What starting a slave yields, whatever line it serves: the register store, the
// running server task and the log queue. The TCP and the RTU slave both hand one back.
#include "modbus/server/slave_state.hpp"
#include "modbus/types/records.hpp"
#include "platform/mpsc_queue.hpp"
#include "platform/running_task.hpp"

namespace qv::modbus {

struct StartedSlave {
    SlaveStore store;                  // N words, all 0
    RunningTask server;                // stopping it, or dropping it, stops the server
    Receiver<SlaveLogEntry> log_rx;    // one entry per served request, then "Server stopped"
};

}  // namespace qv::modbus
