#pragma once
// Event loops for the slave's master connections: a few threads, each running its own
// single-threaded io_context. A connection stays on one loop for its whole life, so the
// readiness of its socket, the request, the reply and the next read all happen on one
// thread, with no hand-off between threads per request (which costs more than serving
// the request on a multi-threaded run time).
//
// Created on first use and kept for the life of the process: connections outlive the
// server that accepted them, and their loops must outlive them.
#include <atomic>
#include <memory>
#include <vector>

#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

class ServeLoops {
public:
    // Each loop holds two descriptors; when the process has too few left, this fails
    // with the system's text and a later call tries again.
    static Result<ServeLoops*> shared();

    // The loop for the next connection: each takes this many connections in a row, then
    // the next loop takes its turn. A loop that serves one connection sleeps between its
    // requests, and every request then wakes a thread; a master polling many connections
    // from one event loop paid that wake-up (a context switch, often on another core) per
    // request and got about two thirds of a single-threaded server's rate. Loops of a few
    // connections mostly find the next request waiting as they finish one, while a crowd
    // of masters still spreads over every loop.
    static constexpr unsigned connections_per_loop = 4;
    asio::any_io_executor next();

private:
    struct Loop;
    explicit ServeLoops(std::vector<Loop*> loops) : loops_(std::move(loops)) {}
    std::vector<Loop*> loops_;
    std::atomic<unsigned> next_{0};
};

}  // namespace qv::modbus
