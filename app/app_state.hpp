#pragma once
// The one application state: the master's devices (each with its session slot and data
// logger) and the slave's state, each behind its own asynchronous lock (no code path
// holds two), the kept work's file behind a plain one, and the loops the slave serves
// its masters on.
#include <memory>
#include <mutex>

#include "app/devices/device_registry.hpp"
#include "app/scan/scan_stop.hpp"
#include "app/slave_slot.hpp"
#include "modbus/client/shared_line.hpp"
#include "modbus/server/serve_loops.hpp"
#include "platform/async_mutex.hpp"

namespace qv {

using SlaveSlot = AsyncLocked<SlaveServerState>;

struct AppState {
    // Before the slave slot: a running slave's handle goes before the loops it runs on.
    std::shared_ptr<modbus::ServeLoops> serve_loops = std::make_shared<modbus::ServeLoops>();
    std::shared_ptr<DeviceRegistry> devices = std::make_shared<DeviceRegistry>();
    // The gateways' connections and the serial lines the devices share.
    std::shared_ptr<modbus::LinePool> lines = std::make_shared<modbus::LinePool>();
    std::shared_ptr<SlaveSlot> slave = std::make_shared<SlaveSlot>();
    // The kept work's file in the state folder: one reader or writer at a time.
    std::shared_ptr<std::mutex> kept_work = std::make_shared<std::mutex>();
    // The unit scans and range probes running, for "scan_cancel".
    std::shared_ptr<scan::ScanStops> scans = std::make_shared<scan::ScanStops>();
};

}  // namespace qv
