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
        while (auto item = co_await rx.recv()) got.push_back(*item);
        co_return got;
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

#include "platform/watch_cell.hpp"

namespace qv {
namespace {

TEST(WatchCell, TheReceiverWakesOnAChangeAndFailsOnceTheSenderIsGone) {
    WorkerPool pool(2);
    auto [tx, rx] = make_watch(false);
    auto watcher = asio::co_spawn(
        pool.executor(),
        [&rx]() -> Task<std::vector<int>> {
            std::vector<int> seen;
            seen.push_back(rx.get());
            while (co_await rx.changed()) seen.push_back(rx.get());
            seen.push_back(-1);
            co_return seen;
        },
        asio::use_future);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.set(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    { auto gone = std::move(tx); }
    ASSERT_EQ(watcher.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(watcher.get(), (std::vector<int>{0, 1, -1}));
}

}  // namespace
}  // namespace qv
