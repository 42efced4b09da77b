#include "app/worker_pool.hpp"

namespace qv {

WorkerPool::WorkerPool(unsigned threads) : guard_(asio::make_work_guard(io_)) {
    if (threads == 0) threads = kDefaultThreads;
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

}  // namespace qv
