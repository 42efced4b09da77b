#pragma once
// What the client-slot lock guards: the installed master session, if any, and the end
// of the traffic forwarder that served the last one.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "modbus/client/modbus_client.hpp"
#include "platform/running_task.hpp"

namespace qv {

struct MasterSlot {
    std::shared_ptr<modbus::ModbusClient> session;  // absent: not connected
    std::string serial_port;  // the port the installed session holds; empty for a TCP session
    // The forwarder of the last installed session; it ends once it has emitted that
    // session's final entry. The next forwarder waits for that end, so the traffic of two
    // sessions never interleaves.
    RunningTask last_forwarder;
};

// The installed session as a command sees it without the slot's lock, which a read
// waiting on a silent device holds: to interrupt that read, or to count what it did.
class SessionInterrupt {
public:
    void track(std::weak_ptr<modbus::ModbusClient> session) {
        std::lock_guard lk(m_);
        session_ = std::move(session);
    }
    void interrupt() const {
        std::shared_ptr<modbus::ModbusClient> s;
        {
            std::lock_guard lk(m_);
            s = session_.lock();
        }
        if (s) s->interrupt();
    }
    // The installed session; null while none is installed.
    std::shared_ptr<modbus::ModbusClient> current() const {
        std::lock_guard lk(m_);
        return session_.lock();
    }
    // Counts the disconnects: a connect that started before the last one must not install
    // what it opened (a disconnect wins over every connect still under way).
    std::uint64_t disconnects() const { return disconnects_.load(); }
    void disconnect_asked() { disconnects_.fetch_add(1); }

    // The installed session's statistics; nothing while none is installed.
    std::optional<modbus::MasterStats> statistics(bool reset) const {
        std::shared_ptr<modbus::ModbusClient> s;
        {
            std::lock_guard lk(m_);
            s = session_.lock();
        }
        if (!s) return std::nullopt;
        return s->statistics(reset);
    }

private:
    mutable std::mutex m_;  // held only to copy or replace the pointer
    std::weak_ptr<modbus::ModbusClient> session_;
    std::atomic<std::uint64_t> disconnects_{0};
};

}  // namespace qv
