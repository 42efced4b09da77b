#pragma once
// The back end with a slave started through its commands, and the "slave-log" events it
// emits, for tests that drive it from outside as masters do.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/worker_pool.hpp"
#include "support/blocking_master.hpp"
#include "support/dispatch_helpers.hpp"

namespace qv::test {

// Keeps the "slave-log" payloads; counting them needs no copy.
class SlaveLogSink final : public EventSink {
public:
    bool emit(std::string_view event, const Json& payload) override {
        if (event != kSlaveLogEvent) return true;
        if (on_entry) on_entry(payload);
        std::lock_guard lk(m_);
        ++count_;
        if (keep_payloads) logs_.push_back(payload);
        return true;
    }
    // Off for tests whose masters send requests by the hundred thousand: only counted then.
    // Set it before the slave starts.
    bool keep_payloads = true;
    // Runs on the forwarder's thread as each entry arrives, before it is recorded; set it
    // before the slave starts.
    std::function<void(const Json&)> on_entry;
    std::size_t count() {
        std::lock_guard lk(m_);
        return count_;
    }
    std::vector<Json> logs() {
        std::lock_guard lk(m_);
        return logs_;
    }

private:
    std::mutex m_;
    std::vector<Json> logs_;
    std::size_t count_ = 0;
};

class SlaveHarness {
public:
    // Stops what runs and waits until every table this harness started is released:
    // the server tasks and the connections (which live on the slave's own loops, beyond
    // the pool) are then gone, so none of them reaches into the pool after it stops.
    ~SlaveHarness() {
        (void)cmd("sim_stop");
        (void)cmd("slave_stop");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (auto& store : stores_) {
            while (!store.expired() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!store.expired()) ADD_FAILURE() << "a slave's connections or simulation outlived the test";
        }
    }

    CommandResult cmd(std::string_view name, const std::string& args = "{}") {
        auto r = call(dispatcher, name, args);
        if ((name == "slave_start" || name == "slave_start_rtu") && r) stores_.push_back(current_store());
        return r;
    }

    // Starts a slave on bind_addr at a free port; 0 (with a test failure) when it did not
    // start. `more` adds fields to the config object (`"unit_id": 7, ...`).
    std::uint16_t start(std::uint16_t registers, const std::string& bind_addr = "127.0.0.1",
                        const std::string& more = "") {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::uint16_t port = free_tcp_port();
            auto r = cmd("slave_start", config(port, registers, bind_addr, more));
            if (r) return port;
            // Another test process may have taken the port in between: pick again.
            if (r.error() != "Address already in use") {
                ADD_FAILURE() << "slave_start: " << r.error();
                return 0;
            }
        }
        ADD_FAILURE() << "no free port";
        return 0;
    }

    static std::string config(std::uint16_t port, std::uint16_t registers, const std::string& bind_addr = "127.0.0.1",
                              const std::string& more = "") {
        const std::string unit = more.find("\"unit_id\"") == std::string::npos ? R"("unit_id": 1, )" : "";
        return R"({"config": {"port": )" + std::to_string(port) + ", " + unit + R"("register_count": )" +
               std::to_string(registers) + R"(, "bind_addr": ")" + bind_addr + "\"" + (more.empty() ? "" : ", " + more) +
               "}}";
    }

    // The payloads of every "slave-log" event so far.
    std::vector<Json> logs() { return sink.logs(); }

    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (auto& j : logs()) out.push_back(j["message"].get<std::string>());
        return out;
    }

    // Waits until at least n entries arrived; false after the limit.
    bool wait_logs(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (sink.count() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Waits until `message` has arrived `times` times in all.
    bool wait_message(const std::string& message, std::size_t times = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::size_t seen = 0;
            for (auto& m : messages()) seen += (m == message);
            if (seen >= times) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // What `read` gives from the slave state, under its lock (a value-initialised one when
    // the lock is not had within 5 s).
    template <typename Read>
    auto read_slave(Read read) {
        using Value = decltype(read(std::declval<SlaveServerState&>()));
        std::promise<Value> p;
        auto f = p.get_future();
        asio::co_spawn(
            pool.executor(),
            [&]() -> Task<void> {
                auto slave = co_await state.slave->lock();
                p.set_value(read(*slave));
            },
            asio::detached);
        if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return Value{};
        return f.get();
    }

    // The table the slave state names right now.
    std::weak_ptr<modbus::SlaveState> current_store() {
        return read_slave([](SlaveServerState& s) { return std::weak_ptr<modbus::SlaveState>(s.store); });
    }

    // Whether a simulation's tick task runs now.
    bool simulation_running() {
        return read_slave([](SlaveServerState& s) {
            for (const auto& [unit, sim] : s.sims)
                if (sim.ticks) return true;
            return false;
        });
    }

    // Destroyed in reverse: the state goes while the pool still runs, so dropping a running
    // slave's stop sender ends its server task on the pool (a task waiting on that signal
    // must not outlive the run time it belongs to); the sink outlives every task.
    SlaveLogSink sink;
    WorkerPool pool{4};
    AppState state;
    Dispatcher dispatcher{pool, state, sink};

private:
    std::vector<std::weak_ptr<modbus::SlaveState>> stores_;
};

}  // namespace qv::test
