#pragma once
// The multi-threaded run time every command body and back-end task runs on.
#include <thread>
#include <vector>

#include "platform/asio.hpp"

namespace qv {

class WorkerPool {
public:
    // threads == 0: the back end's size, kDefaultThreads.
    explicit WorkerPool(unsigned threads = 0);

    // The pool's work is waiting on sockets, pipes and timers, not computing (the slave's
    // connections run on loops of their own). Every handler posted to the pool wakes an
    // idle worker, so workers beyond need only add wake-ups, and contention for the run
    // queue, to the path of each request: a master read through the headless host took
    // about twice as long with one worker per core. Two, so a blocked worker never
    // stalls the rest.
    static constexpr unsigned kDefaultThreads = 2;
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
