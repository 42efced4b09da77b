#pragma once
// The multi-threaded run time every command body and back-end task runs on.
#include <thread>
#include <vector>

#include "platform/asio.hpp"

namespace qv {

class WorkerPool {
public:
    // threads == 0: one per core (at least two, so a blocked worker never stalls the rest).
    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::io_context& context() { return io_; }

    // Stops taking work and joins the threads; idempotent.
    void stop();

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

}  // namespace qv
