#include "app/worker_pool.hpp"

namespace qv {

struct WorkerPool::Worker {
    // One thread runs it: Asio may then skip the hand-over between threads.
    asio::io_context io{1};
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

WorkerPool::~WorkerPool() { stop(); }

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
