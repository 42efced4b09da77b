#pragma once
// The multi-threaded run time every command body and back-end task runs on: a few
// threads, each running an event loop of its own.
//
// Loops of their own rather than one queue that all threads serve: a shared queue hands
// each event to whichever thread is free and wakes a sleeping one for it, so one master
// read through the headless host (the request line, the device's answer, the reply)
// crossed between threads two or three times, and each crossing woke a thread and ran
// the rest of the read on cold caches. With a loop per thread, a command runs on the
// worker that received it, and the socket its session opened answers on that worker.
// Long-lived tasks (forwarders, servers, simulations) are spread over the workers.
//
// Nothing on the pool blocks its thread (the one blocking job, running arp, has a pool
// of its own), so a worker's loop is never held up by the work of another.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/asio.hpp"

namespace qv {

class WorkerPool {
public:
    // threads == 0: the back end's size, kDefaultThreads.
    explicit WorkerPool(unsigned threads = 0);

    // The pool's work is waiting on sockets, pipes and timers, not computing (the slave's
    // connections run on loops of their own), so two workers serve it.
    static constexpr unsigned kDefaultThreads = 2;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // A worker for new work, each call the next in turn.
    asio::any_io_executor executor();
    // The worker whose thread calls this; from any other thread, the next in turn.
    asio::any_io_executor executor_here();

    unsigned size() const { return static_cast<unsigned>(workers_.size()); }

    // Stops taking work and joins the threads; idempotent.
    void stop();

private:
    struct Worker;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<unsigned> next_{0};
};

}  // namespace qv
