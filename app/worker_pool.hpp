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
    // connections run on loops of their own, blocking calls go to threads of their own,
    // and the headless host leaves a full output to its output thread). With a second
    // worker, every handler taken while the reactor has yet to run again wakes the other
    // one, so each request pays for wake-ups and a handler moving between threads: a
    // master read through the headless host took about a third longer with two workers
    // than with one, and about twice as long with one worker per core.
    static constexpr unsigned kDefaultThreads = 1;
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
