#include "modbus/link/serve_loops.hpp"

#include <algorithm>
#include <chrono>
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
    std::atomic<unsigned> seated{0};
};

namespace {

// After serving, a loop stays awake this long looking for more before it sleeps. A master
// that answers at once sends its next request within some tens of microseconds, and the
// loop then finds it without a wake-up (on an idle machine the core's wake from sleep
// made up half of each round trip; a loop with many connections finds most requests this
// way). The spin ends as soon as nothing came for this long, so a quiet slave sleeps.
constexpr auto stay_awake = std::chrono::microseconds(100);

// Staying awake takes a core while it lasts: on a machine of few cores the master may
// need that core to send the next request, so there the loops just sleep.
constexpr unsigned cores_to_stay_awake = 4;

void serve(asio::io_context& io, bool stay_awake_after_work) {
    for (;;) {
        if (io.run_one() == 0) return;
        if (!stay_awake_after_work) continue;
        auto until = std::chrono::steady_clock::now() + stay_awake;
        while (std::chrono::steady_clock::now() < until)
            if (io.poll() > 0) until = std::chrono::steady_clock::now() + stay_awake;
    }
}

}  // namespace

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
    const bool stay_awake_after_work = std::thread::hardware_concurrency() >= cores_to_stay_awake;
    for (auto* loop : loops) std::thread([loop, stay_awake_after_work] { serve(loop->io, stay_awake_after_work); }).detach();
    made = new ServeLoops(std::move(loops));
    return made;
}

ServeLoops::Seat ServeLoops::take_seat() {
    std::lock_guard lk(placing_);
    Loop* fewest = loops_.front();
    for (std::size_t i = 0; i < loops_.size(); ++i) {
        Loop* loop = loops_[i];
        const unsigned seats = i < first_loops ? seats_in_first_loops : seats_in_other_loops;
        const unsigned seated = loop->seated.load(std::memory_order_relaxed);
        if (seated < seats) {
            fewest = loop;
            break;
        }
        if (seated < fewest->seated.load(std::memory_order_relaxed)) fewest = loop;
    }
    fewest->seated.fetch_add(1, std::memory_order_relaxed);
    return Seat(fewest->io.get_executor(), &fewest->seated);
}

}  // namespace qv::modbus
