// The bulk commands and the time scale through the command table, as quorvik-headless
// and the page send them: their refusals in the user's words, random values repeatable
// from a seed, and registers that count up only while the simulation plays.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::SlaveHarness;

// The gauge takes two words from base address 0, so it owns holding registers 0 and 1 and leaves
// the rest of the table to the ranges the tests count up. Its drift of 1 keeps it moving, which
// lets a test use it as a clock.
const std::string kProfile =
    R"({"id": "t", "manufacturer": "m", "model": "x", "description": "", "base_address": 0, "registers": [)"
    R"({"name": "U", "unit": "V", "description": "", "initial": 230, "min": 0, "max": 400, "drift": 1,)"
    R"( "is_counter": false, "counter_rate": 0}]})";

// `more` is spliced in just before the closing brace, so it has to bring its own leading comma.
// The 10 ms interval keeps the waits for ticks short.
std::string start_args(const std::string& more = "") {
    return R"({"profile": )" + kProfile + R"(, "interval_ms": 10)" + more + "}";
}

Json words(SlaveHarness& h, int start, int count, const char* area = "holding") {
    auto r = h.cmd("slave_read_registers", R"({"start": )" + std::to_string(start) + R"(, "count": )" +
                                               std::to_string(count) + R"(, "area": ")" + area + R"("})");
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Json();
}

TEST(SimBulkCommands, RefusalsSayWhatIsWrong) {
    SlaveHarness h;
    // This has to come before h.start, while there is still no slave to refuse for.
    EXPECT_EQ(h.cmd("sim_randomise", R"({"area": "holding"})").error(), "Slave not running");
    ASSERT_NE(h.start(100), 0);
    // `last` is inclusive: on 100 entries 0..99 is the widest range, and 100 is the first index
    // refused.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"area": "registers"})", R"(Unknown table "registers": holding, input, coil or discrete)"},
        {R"({"area": "input", "first": 0, "last": 100})", "The range 0..100 reaches past the table's end (100 entries)"},
        {R"({"area": "coil", "first": 9, "last": 3})", "The range 9..3 is backwards"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(h.cmd("sim_randomise", args).error(), error) << args;
    // No simulation is running here either, so this message also shows that the table is checked
    // before the running state.
    EXPECT_EQ(h.cmd("sim_increment", R"({"area": "coil", "first": 0, "last": 1})").error(),
              "Only holding and input registers count up; coils and discrete inputs hold one bit");
    // Table and range are valid this time, which leaves the missing simulation as the only reason
    // to refuse.
    EXPECT_EQ(h.cmd("sim_increment", R"({"area": "holding", "first": 0, "last": 1})").error(),
              "The simulation is not running: registers count up at its ticks, so start it first");
    for (const char* scale : {"0", "-1", "86401"})
        EXPECT_EQ(h.cmd("sim_start", start_args(std::string(R"(, "time_scale": )") + scale)).error(),
                  "Invalid time scale: time_scale must be more than 0 and at most 86400 (a day each second)")
            << scale;
    // A refused start that had loaded its profile anyway would show here: a gauge of 230 puts
    // 17254 (0x4366) in register 0.
    EXPECT_EQ(words(h, 0, 2), Json::parse("[0, 0]")) << "nothing was written";
}

TEST(SimBulkCommands, RandomiseIsRepeatableFromItsSeedAndCoversTheWholeTableByDefault) {
    SlaveHarness h;
    ASSERT_NE(h.start(100), 0);
    ASSERT_EQ(*h.cmd("sim_randomise", R"({"area": "input", "first": 10, "last": 19, "seed": 4})"),
              Json::parse(R"({"written": 10})"));
    // Entries 0..20 take in one neighbour on each side of the randomised 10..19, so a range that
    // is off by one shows at index 9 or 20.
    const Json first = words(h, 0, 21, "input");
    ASSERT_TRUE(h.cmd("sim_randomise", R"({"area": "input", "first": 10, "last": 19, "seed": 4})"));
    EXPECT_EQ(words(h, 0, 21, "input"), first) << "the same seed, the same values";
    EXPECT_EQ(first[9], 0);
    EXPECT_EQ(first[20], 0) << "beside the range nothing changes";
    ASSERT_TRUE(h.cmd("sim_randomise", R"({"area": "input", "first": 10, "last": 19, "seed": 5})"));
    EXPECT_NE(words(h, 0, 21, "input"), first);

    // Neither range nor seed is given: the count proves the whole table was taken, and below only
    // the share of ones can be checked, not particular bits.
    EXPECT_EQ(*h.cmd("sim_randomise", R"({"area": "coil"})"), Json::parse(R"({"written": 100})"));
    int ones = 0;
    for (const auto& bit : words(h, 0, 100, "coil")) {
        ASSERT_TRUE(bit == 0 || bit == 1);
        ones += bit.get<int>();
    }
    // A fair draw of 100 bits gives about 50 ones with a standard deviation of 5, so both limits
    // lie six deviations out and chance should not fail them.
    EXPECT_GT(ones, 20);
    EXPECT_LT(ones, 80);
}

TEST(SimBulkCommands, IncrementCountsUpAtEachTickUntilClearedOrStartedAgain) {
    SlaveHarness h;
    ASSERT_NE(h.start(100), 0);
    ASSERT_TRUE(h.cmd("sim_start", start_args()));
    ASSERT_EQ(*h.cmd("sim_increment", R"({"area": "holding", "first": 50, "last": 51})"), Json::parse(R"({"ranges": 1})"));
    // The reply counts the ranges in force over both tables, so the second command answers 2
    // although it adds one.
    ASSERT_EQ(*h.cmd("sim_increment", R"({"area": "input", "first": 0, "last": 0})"), Json::parse(R"({"ranges": 2})"));
    // Polls with a deadline, so a range that never counts fails the test after 5 s instead of
    // hanging it.
    const auto counted = [&](int at, const char* area, int at_least) {
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (words(h, at, 1, area)[0].get<int>() < at_least) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    };
    ASSERT_TRUE(counted(50, "holding", 5));
    ASSERT_TRUE(counted(0, "input", 5));
    // Register 52 is read along with the pair because it lies just past the inclusive end of the
    // range and has to stay 0.
    const Json pair = words(h, 50, 3);
    EXPECT_LE(pair[0].get<int>() - pair[1].get<int>(), 1) << "a range counts together";
    EXPECT_EQ(pair[2], 0);

    // The gauge at 0 moves at every tick: once it has moved twice, two ticks have passed.
    const auto two_ticks = [&] {
        for (int ticks = 0; ticks < 2; ++ticks) {
            const Json before = words(h, 0, 2);
            const auto give_up = std::chrono::steady_clock::now() + 5s;
            // Both words are compared because a small step may change only the low one: 230.5 is
            // 0x4366 0x8000 and 230.25 is 0x4366 0x4000.
            while (words(h, 0, 2) == before) {
                // ASSERT_LT returns from the lambda only, which therefore has to return void; the
                // test itself carries on with the failure recorded.
                ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no tick in 5 s";
                std::this_thread::sleep_for(2ms);
            }
        }
    };
    ASSERT_TRUE(h.cmd("sim_increment_clear"));
    // Read after the clear, so a range still counting would show: from 7 it would reach 9 in two
    // ticks, above the 8 allowed.
    const int held = words(h, 50, 1)[0].get<int>();
    two_ticks();
    EXPECT_LE(words(h, 50, 1)[0].get<int>(), held + 1) << "at most the tick under way counted";

    ASSERT_TRUE(h.cmd("sim_increment", R"({"area": "holding", "first": 60, "last": 60})"));
    // Register 60 was set counting in the simulation that this start replaces, so its range has to
    // end with the old one.
    ASSERT_TRUE(h.cmd("sim_start", start_args(R"(, "time_scale": 3600, "day_cycle": true)")));
    const int after_start = words(h, 60, 1)[0].get<int>();
    two_ticks();
    EXPECT_LE(words(h, 60, 1)[0].get<int>(), after_start + 1) << "a new start counts nothing up";
    ASSERT_TRUE(h.cmd("sim_stop"));
}

}  // namespace
}  // namespace qv
