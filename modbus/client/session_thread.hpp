#pragma once
// The one thread on which a master session's I/O runs. Its context is single-threaded,
// so the many small steps of one request (send, receive, deadline, completion) are
// handed on within that thread instead of waking worker threads of the pool.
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
