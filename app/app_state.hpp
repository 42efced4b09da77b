#pragma once
// The one application state: the master's client slot and the slave's state, each
// behind its own asynchronous lock (no code path holds both), the data logger and the
// kept work's file behind plain ones, and the loops the slave serves its masters on.
#include <memory>
#include <mutex>

#include "app/commands/data_logger.hpp"
#include "app/master_slot.hpp"
#include "app/scan/scan_stop.hpp"
#include "app/slave_slot.hpp"
#include "modbus/server/serve_loops.hpp"
#include "platform/async_mutex.hpp"

namespace qv {

using ClientSlot = AsyncLocked<MasterSlot>;
using SlaveSlot = AsyncLocked<SlaveServerState>;

struct LoggerSlot {
    std::mutex mutex;
    DataLogger logger;
};

struct AppState {
    // Before the slave slot: a running slave's handle goes before the loops it runs on.
    std::shared_ptr<modbus::ServeLoops> serve_loops = std::make_shared<modbus::ServeLoops>();
    std::shared_ptr<ClientSlot> client = std::make_shared<ClientSlot>();
    std::shared_ptr<SlaveSlot> slave = std::make_shared<SlaveSlot>();
    std::shared_ptr<LoggerSlot> logger = std::make_shared<LoggerSlot>();
    std::shared_ptr<SessionInterrupt> master_interrupt = std::make_shared<SessionInterrupt>();
    // The kept work's file in the state folder: one reader or writer at a time.
    std::shared_ptr<std::mutex> kept_work = std::make_shared<std::mutex>();
    // The unit scans and range probes running, for "scan_cancel".
    std::shared_ptr<scan::ScanStops> scans = std::make_shared<scan::ScanStops>();
};

}  // namespace qv
