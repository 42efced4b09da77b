#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "platform/async_mutex.hpp"
#include "platform/mpsc_queue.hpp"

namespace qv {
namespace {

template <typename T>
T run_on(WorkerPool& pool, Task<T> task) {
    auto f = asio::co_spawn(pool.executor(), std::move(task), asio::use_future);
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) throw std::runtime_error("timed out");
    return f.get();
}

TEST(AsyncMutex, WaitersGetTheLockInTheOrderTheyAskedAndNeverTogether) {
    WorkerPool pool(8);
    AsyncMutex mutex;
    std::mutex order_m;
    std::vector<int> order;
    std::atomic<int> holders{0}, overlap{0};

    auto first = run_on(pool, [&]() -> Task<AsyncMutex::Guard> { co_return co_await mutex.lock(); }());
    std::vector<std::future<void>> done;
    for (int i = 0; i < 20; ++i) {
        done.push_back(asio::co_spawn(
            pool.executor(),
            [&, i]() -> Task<void> {
                auto g = co_await mutex.lock();
                if (++holders > 1) ++overlap;
                {
                    std::lock_guard lk(order_m);
                    order.push_back(i);
                }
                asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
                co_await t.async_wait(asio::use_awaitable);  // held across a wait
                --holders;
            },
            asio::use_future));
        // Each waiter queues before the next is spawned.
        for (int spins = 0; mutex.waiting() < std::size_t(i + 1) && spins < 5000; ++spins)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(mutex.waiting(), std::size_t(i + 1));
    }
    first.unlock();
    for (auto& f : done) ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(overlap, 0);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(MpscQueue, ManySendersKeepPerSenderOrderAndTheReceiverSeesTheEndAfterDraining) {
    WorkerPool pool(4);
    auto [tx, rx] = make_queue<std::pair<int, int>>();
    constexpr int kSenders = 8, kEach = 2000;

    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([s, sender = tx] {
            for (int i = 0; i < kEach; ++i) sender.send({s, i});
        });
    tx = {};  // the threads hold the remaining senders

    auto received = run_on(pool, [&rx]() -> Task<std::vector<std::pair<int, int>>> {
        std::vector<std::pair<int, int>> got;
        for (;;) {
            // Awaited into a named value, not in the loop's head: README "g++ 12 and coroutines".
            auto item = co_await rx.recv();
            if (!item) co_return got;
            got.push_back(*item);
        }
    }());
    for (auto& t : senders) t.join();

    ASSERT_EQ(received.size(), std::size_t(kSenders * kEach));
    std::vector<int> next(kSenders, 0);
    for (auto [s, i] : received) {
        EXPECT_EQ(i, next[s]) << "sender " << s << " out of order";
        next[s] = i + 1;
    }
}

TEST(MpscQueue, SendingWithoutAReceiverDropsSilently) {
    auto [tx, rx] = make_queue<int>();
    EXPECT_TRUE(tx.send(1));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
}

}  // namespace
}  // namespace qv

#include "platform/deadline.hpp"
#include "platform/deadline_watch.hpp"
#include "platform/running_task.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A task that waits an hour on a timer, then (woken or stopped) takes one more hop on its
// executor before it records how it ended: the stop's wait must cover that hop too.
struct HourTask {
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};

    Task<void> run() {
        asio::steady_timer t(co_await asio::this_coro::executor, 1h);
        auto [ec] = co_await t.async_wait(use_tuple);
        stopped = co_await stop_requested();
        // A cancelled task still awaits without throwing.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        finished = ec == asio::error::operation_aborted;
    }
};

TEST(RunningTask, AStopCancelsTheWaitAndItsWaitReturnsAfterTheTaskHasReturned) {
    WorkerPool pool(2);
    HourTask h;
    auto task = spawn_stoppable(asio::make_strand(pool.executor()), h.run());
    auto stopped = asio::co_spawn(pool.executor(), task.stop_and_wait(), asio::use_future);
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(h.stopped);
    EXPECT_TRUE(h.finished) << "the wait returned before the task did";

    // Once ended: another stop does nothing, and a wait returns at once.
    task.stop();
    EXPECT_EQ(asio::co_spawn(pool.executor(), task.ended(), asio::use_future).wait_for(5s), std::future_status::ready);
    EXPECT_EQ(asio::co_spawn(pool.executor(), RunningTask{}.ended(), asio::use_future).wait_for(5s),
              std::future_status::ready)
        << "an empty handle has nothing to wait for";
}

TEST(RunningTask, DroppingTheHandleStopsTheTask) {
    WorkerPool pool(2);
    HourTask h;
    auto waiting = [&] {
        auto task = spawn_stoppable(pool.executor(), h.run());
        return asio::co_spawn(pool.executor(), task.ended(), asio::use_future);
    }();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(h.stopped);
    EXPECT_TRUE(h.finished);
}

Task<std::tuple<boost::system::error_code>> wait_for(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_return co_await t.async_wait(use_tuple);
}

TEST(Deadline, TheFirstToFinishWinsAndALateOperationIsCancelled) {
    WorkerPool pool(2);
    struct Case {
        const char* what;
        std::chrono::milliseconds operation, deadline;
        bool in_time;
    };
    const Case cases[] = {
        {"an operation that finishes well before its deadline", 1ms, 10s, true},
        {"one that would take an hour", 1h, 20ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        auto outcome = run_on(pool, before(started + c.deadline, wait_for(c.operation)));
        EXPECT_EQ(outcome.has_value(), c.in_time);
        if (outcome) {
            EXPECT_FALSE(std::get<0>(*outcome));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the loser was cancelled, not waited for";
    }
}

// One timer for a run of waits: a wait ends by its own deadline, whether that is nearer
// than the one the timer is set for or later (taken up when the timer fires early), and
// no wait that ended in time is called late, however many came before.
TEST(DeadlineWatch, EachWaitEndsByItsOwnDeadlineAndOnlyOverdueWaitsAreCalledLate) {
    using Clock = std::chrono::steady_clock;
    WorkerPool pool(1);
    struct Wait {
        std::chrono::milliseconds operation, deadline;
        bool late;
    };
    const Wait waits[] = {
        {1ms, 2s, false},    // sets the timer for 2 s from now
        {1h, 30ms, true},    // nearer: the timer is set again
        {1ms, 50ms, false},  // sets the timer for 50 ms
        {1h, 150ms, true},   // later: the timer fires at 50 ms and waits on
        {1ms, 20ms, false},
    };
    auto run = [&]() -> Task<int> {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer operation(ex);
        int late_calls = 0;
        DeadlineWatch watch(ex, [&] {
            ++late_calls;
            operation.cancel();
        });
        for (const auto& w : waits) {
            const auto started = Clock::now();
            watch.start(started + w.deadline);
            operation.expires_after(w.operation);
            (void)co_await operation.async_wait(use_tuple);
            EXPECT_EQ(watch.stop(), w.late) << w.deadline.count() << " ms";
            const auto took = Clock::now() - started;
            if (w.late) {
                EXPECT_GE(took, w.deadline) << "cut short by an earlier deadline";
                EXPECT_LT(took, w.deadline + 1s);
            }
        }
        // Many waits in time after one another, then a pause past all their deadlines.
        for (int i = 0; i < 200; ++i) {
            watch.start(Clock::now() + 20ms);
            operation.expires_after(0ms);
            (void)co_await operation.async_wait(use_tuple);
            EXPECT_FALSE(watch.stop());
        }
        asio::steady_timer pause(ex, 60ms);
        (void)co_await pause.async_wait(use_tuple);
        co_return late_calls;
    };
    EXPECT_EQ(run_on(pool, run()), 2);
}

}  // namespace
}  // namespace qv
