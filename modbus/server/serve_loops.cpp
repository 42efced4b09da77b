#include "modbus/server/serve_loops.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>

namespace qv::modbus {

struct ServeLoops::Loop {
    // Before the loop itself: a seat of a connection discarded with the loop gives its
    // place back to a count that still exists.
    std::atomic<unsigned> seated{0};
    // One thread runs it: Asio may then skip the locking a shared run time needs.
    asio::io_context io{1};
    // Asio opens a loop's reactor (an epoll set and an eventfd) for the first socket made
    // on it, which for a serving loop is inside an accept. Opened here, a shortage of
    // descriptors fails the start instead of throwing in the accepting coroutine.
    asio::ip::tcp::socket opens_the_reactor{io};
    asio::executor_work_guard<asio::io_context::executor_type> keep{io.get_executor()};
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
    while (!io.stopped()) {
        if (io.run_one() == 0) return;
        if (!stay_awake_after_work) continue;
        auto until = std::chrono::steady_clock::now() + stay_awake;
        while (!io.stopped() && std::chrono::steady_clock::now() < until)
            if (io.poll() > 0) until = std::chrono::steady_clock::now() + stay_awake;
    }
}

}  // namespace

ServeLoops::ServeLoops() = default;

ServeLoops::~ServeLoops() { stop(); }

boost::system::error_code ServeLoops::start() {
    std::lock_guard lk(mutex_);
    if (stopped_) return asio::error::operation_aborted;
    if (!loops_.empty()) return {};

    // Every loop is made before any thread starts, so a failure leaves nothing running.
    std::vector<std::unique_ptr<Loop>> loops;
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < count; ++i) loops.push_back(std::make_unique<Loop>());
    } catch (const boost::system::system_error& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return make_error_code(boost::system::errc::not_enough_memory);
    }
    const bool stay_awake_after_work = std::thread::hardware_concurrency() >= cores_to_stay_awake;
    for (auto& loop : loops)
        threads_.emplace_back([io = &loop->io, stay_awake_after_work] { serve(*io, stay_awake_after_work); });
    loops_ = std::move(loops);
    return {};
}

void ServeLoops::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lk(mutex_);
        stopped_ = true;
        for (auto& loop : loops_) loop->io.stop();
        threads = std::move(threads_);
    }
    for (auto& t : threads) {
        assert(t.get_id() != std::this_thread::get_id());
        t.join();
    }
}

ServeLoops::Seat ServeLoops::take_seat() {
    std::lock_guard lk(mutex_);
    assert(!loops_.empty());
    Loop* fewest = loops_.front().get();
    for (std::size_t i = 0; i < loops_.size(); ++i) {
        Loop* loop = loops_[i].get();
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

std::size_t ServeLoops::loop_count() const {
    std::lock_guard lk(mutex_);
    return loops_.size();
}

}  // namespace qv::modbus
