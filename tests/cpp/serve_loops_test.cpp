// Where the slave's connections are served: loops fill in order, and a connection that
// ends gives its place back (or every later connection would pile onto one loop).
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/server/serve_loops.hpp"

namespace qv::modbus {
namespace {

using Seat = ServeLoops::Seat;

TEST(ServeLoops, LoopsFillInOrderAndAPlaceGivenBackIsTakenAgain) {
    ServeLoops owned;
    ASSERT_FALSE(owned.start());
    auto* loops = &owned;
    if (loops->loop_count() < 3) GTEST_SKIP() << "needs three loops to see the second kind of loop";

    std::vector<std::optional<Seat>> seats;
    const unsigned first = ServeLoops::seats_in_first_loops, other = ServeLoops::seats_in_other_loops;
    for (unsigned i = 0; i < 2 * first + other; ++i) seats.emplace_back(loops->take_seat());

    // Seats in order: a few on each of the first loops, then many on the third.
    auto loop_of = [&](unsigned i) { return seats[i]->executor(); };
    for (unsigned i = 1; i < first; ++i) EXPECT_EQ(loop_of(i), loop_of(0)) << "seat " << i;
    EXPECT_NE(loop_of(first), loop_of(0));
    for (unsigned i = first + 1; i < 2 * first; ++i) EXPECT_EQ(loop_of(i), loop_of(first)) << "seat " << i;
    const unsigned third = 2 * first;
    EXPECT_NE(loop_of(third), loop_of(0));
    EXPECT_NE(loop_of(third), loop_of(first));
    for (unsigned i = third + 1; i < third + other; ++i) EXPECT_EQ(loop_of(i), loop_of(third)) << "seat " << i;

    // A moved seat keeps its place; destroying the moved-from one gives nothing back.
    std::optional<Seat> moved(std::move(*seats[1]));
    seats[1].reset();
    const auto first_loop = loop_of(0);
    EXPECT_NE(loops->take_seat().executor(), first_loop) << "the first loop is still full";

    // The connection ends: its place on the first loop is the next one given.
    moved.reset();
    auto again = loops->take_seat();
    EXPECT_EQ(again.executor(), first_loop);
}

// A task that never ends by itself: it waits on a timer that never fires, holding a
// token whose release shows the task's frame is gone.
Task<void> wait_forever(std::shared_ptr<int> token, std::promise<void>* running) {
    asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
    running->set_value();
    (void)co_await never.async_wait(use_tuple);
}

TEST(ServeLoops, StopEndsEveryLoopAndJoinsItsThreadAndTheOwnerDiscardsWhatWaited) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::thread::id loop_thread;
    {
        ServeLoops loops;
        ASSERT_FALSE(loops.start());
        ASSERT_FALSE(loops.start()) << "a second start keeps the loops that run";
        auto seat = loops.take_seat();
        std::promise<void> running;
        auto started = running.get_future();
        asio::co_spawn(seat.executor(), wait_forever(std::move(token), &running), asio::detached);
        ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        std::promise<std::thread::id> where;
        asio::post(seat.executor(), [&] { where.set_value(std::this_thread::get_id()); });
        loop_thread = where.get_future().get();

        loops.stop();  // returns with every thread joined: nothing runs on a loop after it
        bool ran_after_stop = false;
        asio::post(seat.executor(), [&] { ran_after_stop = true; });
        loops.stop();  // again: nothing to do
        EXPECT_FALSE(ran_after_stop);
        EXPECT_FALSE(watch.expired()) << "the waiting task is kept until its loop is discarded";
        EXPECT_EQ(loops.start(), asio::error::operation_aborted) << "stopped loops do not start again";
    }
    EXPECT_TRUE(watch.expired()) << "the waiting task's frame went with its loop";
    EXPECT_NE(loop_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace qv::modbus
