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

    // The loop for the next connection, in turn.
    asio::any_io_executor next();

private:
    struct Loop;
    explicit ServeLoops(std::vector<Loop*> loops) : loops_(std::move(loops)) {}
    std::vector<Loop*> loops_;
    std::atomic<unsigned> next_{0};
};

}  // namespace qv::modbus
