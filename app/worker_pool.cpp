#include "app/worker_pool.hpp"

namespace qv {

namespace {

// An event loop whose pending work can be destroyed before the loop itself is.
class Loop : public asio::io_context {
public:
    using io_context::io_context;
    void destroy_pending() { shutdown(); }
};

}  // namespace

struct WorkerPool::Worker {
    // One thread runs it: Asio may then skip the hand-over between threads.
    Loop io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep{io.get_executor()};
    std::thread thread;
};

WorkerPool::WorkerPool(unsigned threads) {
    if (threads == 0) threads = kDefaultThreads;
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->thread = std::thread([io = &worker->io] { io->run(); });
        workers_.push_back(std::move(worker));
    }
}

WorkerPool::~WorkerPool() {
    stop();
    // Work still queued on one loop may own a socket or timer of another: every loop
    // drops its pending work first, while all of them still exist.
    for (auto& w : workers_) w->io.destroy_pending();
}

asio::any_io_executor WorkerPool::executor() {
    const unsigned i = next_.fetch_add(1, std::memory_order_relaxed) % size();
    return workers_[i]->io.get_executor();
}

asio::any_io_executor WorkerPool::executor_here() {
    for (const auto& w : workers_)
        if (w->io.get_executor().running_in_this_thread()) return w->io.get_executor();
    return executor();
}

void WorkerPool::stop() {
    for (auto& w : workers_) {
        w->keep.reset();
        w->io.stop();
    }
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
}

}  // namespace qv
