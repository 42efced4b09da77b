// Where the slave's connections are served: loops fill in order, and a connection that
// ends gives its place back (or every later connection would pile onto one loop).
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/link/serve_loops.hpp"

namespace qv::modbus {
namespace {

using Seat = ServeLoops::Seat;

TEST(ServeLoops, LoopsFillInOrderAndAPlaceGivenBackIsTakenAgain) {
    auto loops = ServeLoops::shared();
    ASSERT_TRUE(loops) << loops.error();
    if ((*loops)->loop_count() < 3) GTEST_SKIP() << "needs three loops to see the second kind of loop";

    std::vector<std::optional<Seat>> seats;
    const unsigned first = ServeLoops::seats_in_first_loops, other = ServeLoops::seats_in_other_loops;
    for (unsigned i = 0; i < 2 * first + other; ++i) seats.emplace_back((*loops)->take_seat());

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
    EXPECT_NE((*loops)->take_seat().executor(), first_loop) << "the first loop is still full";

    // The connection ends: its place on the first loop is the next one given.
    moved.reset();
    auto again = (*loops)->take_seat();
    EXPECT_EQ(again.executor(), first_loop);
}

}  // namespace
}  // namespace qv::modbus
