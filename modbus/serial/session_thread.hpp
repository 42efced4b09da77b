#pragma once
// A thread with a single-threaded context of its own, for a run of requests that is
// kept off the worker pool (the serial-line search tries settings one after another on
// it): the steps of each request are handed on within that thread, never two at once.
#include <thread>

#include "platform/asio.hpp"

namespace qv::modbus {

class SessionThread {
public:
    SessionThread();
    ~SessionThread();  // stop()s
    // Ends the thread and waits for it; the context stays, so objects bound to it may
    // still be destroyed afterwards. Nothing of the session may be pending then.
    void stop();
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }

private:
    asio::io_context io_{1};
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace qv::modbus
