#include "modbus/link/serve_loops.hpp"

#include <algorithm>
#include <thread>

namespace qv::modbus {

struct ServeLoops::Loop {
    // One thread runs it: Asio may then skip the locking a shared run time needs.
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep{io.get_executor()};
};

ServeLoops::ServeLoops(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // Never destroyed, and the threads never joined: the process ends around them.
        auto* loop = new Loop;
        std::thread([loop] { loop->io.run(); }).detach();
        loops_.push_back(loop);
    }
}

ServeLoops& ServeLoops::shared() {
    static ServeLoops* loops = new ServeLoops(std::max(2u, std::thread::hardware_concurrency()));
    return *loops;
}

asio::any_io_executor ServeLoops::next() {
    const unsigned i = next_.fetch_add(1, std::memory_order_relaxed) % static_cast<unsigned>(loops_.size());
    return loops_[i]->io.get_executor();
}

}  // namespace qv::modbus
