#pragma once
// The one application state: the master's client slot and the slave's state, each
// behind its own asynchronous lock. No code path holds both.
#include <memory>

#include "app/master_slot.hpp"
#include "app/slave_slot.hpp"
#include "platform/async_mutex.hpp"

namespace qv {

using ClientSlot = AsyncLocked<MasterSlot>;
using SlaveSlot = AsyncLocked<SlaveServerState>;

struct AppState {
    std::shared_ptr<ClientSlot> client = std::make_shared<ClientSlot>();
    std::shared_ptr<SlaveSlot> slave = std::make_shared<SlaveSlot>();
};

}  // namespace qv
