#pragma once
// One device of the master: its own session slot, interrupt handle and data logger, and
// what the device list shows of it (name, connection state, the config it connected with).
#include <memory>
#include <mutex>
#include <string>

#include "app/commands/data_logger.hpp"
#include "app/master_slot.hpp"
#include "modbus/client/link_health.hpp"
#include "platform/async_mutex.hpp"
#include "platform/json/value.hpp"

namespace qv {

using ClientSlot = AsyncLocked<MasterSlot>;

struct LoggerSlot {
    std::mutex mutex;
    DataLogger logger;
};

class Device {
public:
    explicit Device(std::string id) : id_(id), name_(std::move(id)) {}

    const std::string& id() const { return id_; }

    // The session slot: each device's commands queue on their own, never on another's.
    const std::shared_ptr<ClientSlot> client = std::make_shared<ClientSlot>();
    const std::shared_ptr<SessionInterrupt> interrupt = std::make_shared<SessionInterrupt>();
    const std::shared_ptr<LoggerSlot> logger = std::make_shared<LoggerSlot>();

    // {"device", "name", "state", "config"}; config is null until the first connect.
    Json listing() const;
    void set_name(std::string name);
    void set_state(modbus::LinkState state);
    void set_config(Json config);

private:
    const std::string id_;
    mutable std::mutex m_;  // guards the three below, held only to copy or replace them
    std::string name_;
    modbus::LinkState state_ = modbus::LinkState::Disconnected;
    Json config_;
};

}  // namespace qv
