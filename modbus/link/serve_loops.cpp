#include "modbus/link/serve_loops.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "modbus/link/io_error.hpp"

namespace qv::modbus {

struct ServeLoops::Loop {
    // One thread runs it: Asio may then skip the locking a shared run time needs.
    asio::io_context io{1};
    // Asio opens a loop's reactor (an epoll set and an eventfd) for the first socket made
    // on it, which for a serving loop is inside an accept. Opened here, a shortage of
    // descriptors fails the start instead of throwing in the accepting coroutine.
    asio::ip::tcp::socket opens_the_reactor{io};
    asio::executor_work_guard<asio::io_context::executor_type> keep{io.get_executor()};
};

Result<ServeLoops*> ServeLoops::shared() {
    static std::mutex making;
    static ServeLoops* made = nullptr;
    std::lock_guard lk(making);
    if (made) return made;

    // Every loop is made before any thread starts, so a failure leaves nothing running.
    std::vector<Loop*> loops;
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < count; ++i) loops.push_back(new Loop);
    } catch (const boost::system::system_error& e) {
        for (auto* l : loops) delete l;
        return Err{io_error_text(e.code())};
    } catch (const std::exception& e) {
        for (auto* l : loops) delete l;
        return Err{e.what()};
    }
    // Never destroyed, and the threads never joined: the process ends around them.
    for (auto* loop : loops) std::thread([loop] { loop->io.run(); }).detach();
    made = new ServeLoops(std::move(loops));
    return made;
}

asio::any_io_executor ServeLoops::next() {
    const unsigned i =
        next_.fetch_add(1, std::memory_order_relaxed) / connections_per_loop % static_cast<unsigned>(loops_.size());
    return loops_[i]->io.get_executor();
}

}  // namespace qv::modbus
