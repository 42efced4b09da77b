// What the faults set on a unit make of a request: the pure decision over a table of
// cases, the seeded drop share, the busy time after a write, and the checks on a fault.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/server/fault_plan.hpp"

namespace qv::modbus {
namespace {

using namespace std::chrono_literals;

Fault delay(std::uint32_t lo, std::uint32_t hi) {
    Fault f;
    f.kind = FaultKind::Delay;
    f.min_ms = lo;
    f.max_ms = hi;
    return f;
}

// An omitted function or address bound stays empty and narrows nothing: exception(4) acts on a
// read at 10, while exception(2, 3, 0, 99) leaves a read from 100 alone. The last address counts
// as covered.
Fault exception(std::uint8_t code, std::optional<std::uint8_t> function = {}, std::optional<std::uint16_t> first = {},
                std::optional<std::uint16_t> last = {}) {
    Fault f;
    f.kind = FaultKind::Exception;
    f.code = code;
    f.function = function;
    f.first = first;
    f.last = last;
    return f;
}

Fault busy(double seconds) {
    Fault f;
    f.kind = FaultKind::Busy;
    f.seconds = seconds;
    return f;
}

Fault drop(double fraction, std::uint64_t seed = 0) {
    Fault f;
    f.kind = FaultKind::Drop;
    f.fraction = fraction;
    f.seed = seed;
    return f;
}

// The last field tells a write from a read; the one write in the table below sets it to true.
constexpr RequestFacts read3(std::uint16_t first, std::uint16_t quantity) {
    return {fc::read_holding_registers, first, quantity, false};
}

TEST(FaultDecision, ActsOnlyOnTheRequestsItCovers) {
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        RequestFacts request;
        std::optional<ExceptionCode> exception;
        std::chrono::milliseconds delay;
    };
    // A range acts as soon as one register of the request lies in it: a read of 2 at 99 covers 99
    // and 100, and 99 is enough.
    const std::vector<Case> cases = {
        {"no fault", {}, read3(0, 10), std::nullopt, 0ms},
        {"fixed delay on everything", {delay(200, 200)}, read3(500, 1), std::nullopt, 200ms},
        {"delay narrowed to another function", {[] { auto f = delay(200, 200); f.function = 4; return f; }()},
         read3(0, 1), std::nullopt, 0ms},
        {"exception on any request", {exception(4)}, read3(10, 2), ExceptionCode::ServerDeviceFailure, 0ms},
        {"exception range 0..99, read 99..100 touches it", {exception(2, 3, 0, 99)}, read3(99, 2),
         ExceptionCode::IllegalDataAddress, 0ms},
        {"exception range 0..99, read 100.. misses it", {exception(2, 3, 0, 99)}, read3(100, 5), std::nullopt, 0ms},
        {"exception for function 3 leaves a write alone", {exception(2, 3)},
         RequestFacts{fc::write_single_register, 5, 1, true}, std::nullopt, 0ms},
        {"exception and delay together: the exception late", {exception(6), delay(50, 50)}, read3(0, 1),
         ExceptionCode::ServerDeviceBusy, 50ms},
        {"busy set but no write yet", {busy(2)}, read3(0, 1), std::nullopt, 0ms},
    };
    for (const auto& c : cases) {
        // Each case gets its own state, since the state carries the time of the last write and the
        // random draws from one decision to the next.
        FaultState state;
        const auto v = decide(c.faults, c.request, FaultClock::now(), state);
        EXPECT_FALSE(v.drop) << c.name;
        EXPECT_EQ(v.exception, c.exception) << c.name;
        EXPECT_EQ(v.delay, c.delay) << c.name;
        // A record exactly when a fault acted.
        EXPECT_EQ(v.log.empty(), !c.exception && c.delay == 0ms) << c.name << ": " << v.log;
    }
}

TEST(FaultDecision, DelayRangeStaysInsideItsBoundsAndVaries) {
    const std::vector<Fault> faults = {delay(50, 300)};
    // One state serves all 200 calls, so the delays come from one running sequence instead of 200
    // first draws.
    FaultState state;
    std::set<long> seen;
    for (int i = 0; i < 200; ++i) {
        const auto v = decide(faults, read3(0, 1), FaultClock::now(), state);
        EXPECT_GE(v.delay, 50ms);
        EXPECT_LE(v.delay, 300ms);
        seen.insert(v.delay.count());
    }
    // The range holds 251 whole milliseconds, so 200 even draws give about 138 different values.
    // More than 50 leaves wide room for chance and still catches a delay that hardly moves.
    EXPECT_GT(seen.size(), 50u);
}

TEST(FaultDecision, DropTakesItsShareAndTheSameSeedDropsTheSameRequests) {
    // Records for each of 2000 requests whether it was dropped, so comparing two patterns compares
    // the position of each drop and not just the total.
    auto pattern = [](double fraction, std::uint64_t seed) {
        // A new plan for each call lets both runs with seed 7 start from the first draw; without
        // that the equality below could not be expected.
        FaultPlan plan(1, Sender<SlaveLogEntry>{});
        EXPECT_TRUE(plan.set(drop(fraction, seed)));
        std::vector<bool> dropped;
        for (int i = 0; i < 2000; ++i) dropped.push_back(plan.decide(Request{ReadHoldingRegisters{0, 1}}).drop);
        return dropped;
    };
    const auto a = pattern(0.1, 7);
    EXPECT_EQ(a, pattern(0.1, 7));
    EXPECT_NE(a, pattern(0.1, 8));
    const auto n = std::count(a.begin(), a.end(), true);
    // With a share of 0.1 the standard deviation is about 13, so the limits lie more than four of
    // them from 200. The seed is fixed, so the count repeats from run to run.
    EXPECT_GT(n, 140);  // 200 expected; far outside is a broken draw
    EXPECT_LT(n, 260);
    // The two ends of the range must be exact: a share of 1 lets no request through and a share of
    // 0 drops none, however the draws fall.
    const auto all = pattern(1, 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), true), 2000);
    const auto none = pattern(0, 0);
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
}

TEST(FaultDecision, BusyAnswers06ForItsTimeAfterEachWrite) {
    const std::vector<Fault> faults = {busy(2)};
    FaultState state;
    const auto t0 = FaultClock::now();
    // The busy time is measured from the moment passed in here. Since the test supplies each time
    // itself, it can step through the two seconds without sleeping.
    note_write(faults, t0, state);
    EXPECT_EQ(decide(faults, read3(0, 1), t0 + 1s, state).exception, ExceptionCode::ServerDeviceBusy);
    EXPECT_EQ(decide(faults, read3(0, 1), t0 + 1999ms, state).exception, ExceptionCode::ServerDeviceBusy);
    EXPECT_EQ(decide(faults, read3(0, 1), t0 + 2001ms, state).exception, std::nullopt);
    // The new period runs from t0 + 3 s to t0 + 5 s, so t0 + 4 s is busy again although the first
    // period ended at t0 + 2 s.
    note_write(faults, t0 + 3s, state);  // each write starts the time again
    EXPECT_EQ(decide(faults, read3(0, 1), t0 + 4s, state).exception, ExceptionCode::ServerDeviceBusy);
}

TEST(FaultPlan, OneFaultPerKindAndClearingByKindOrAll) {
    FaultPlan plan(3, Sender<SlaveLogEntry>{});
    EXPECT_FALSE(plan.any());
    ASSERT_TRUE(plan.set(delay(100, 100)));
    ASSERT_TRUE(plan.set(exception(6)));
    // A successful set returns the faults now in force: two and not three, with the new delay in
    // the place of the old one.
    const auto now = plan.set(delay(20, 30));  // replaces the first delay
    ASSERT_TRUE(now);
    ASSERT_EQ(now->size(), 2u);
    EXPECT_EQ((*now)[0].min_ms, 20u);
    EXPECT_TRUE(plan.any());
    // Clearing returns what is left, here the exception alone; an empty kind clears everything.
    EXPECT_EQ(plan.clear(FaultKind::Delay).size(), 1u);
    EXPECT_TRUE(plan.any());
    EXPECT_TRUE(plan.clear(std::nullopt).empty());
    EXPECT_FALSE(plan.any());
}

TEST(FaultPlan, RefusesFaultsThatMakeNoSense) {
    FaultPlan plan(1, Sender<SlaveLogEntry>{});
    // Only the kind is set, so this fault must be refused for a field left at its default.
    Fault close;
    close.kind = FaultKind::CloseAfter;
    const std::vector<std::pair<Fault, std::string>> bad = {
        {delay(300, 50), "backwards"},
        {delay(0, 60'001), "at most 60000"},
        {drop(1.5), "0 to 1"},
        {exception(0), "1 to 11"},
        {exception(12), "1 to 11"},
        {exception(2, 3, 10, 5), "backwards"},
        {busy(0), "more than 0"},
        {close, "at least 1"},
    };
    // Each refusal is matched by a few words of its text, which ties it to the intended check
    // without fixing the whole message.
    for (const auto& [fault, words] : bad) {
        const auto r = plan.set(fault);
        ASSERT_FALSE(r) << describe_fault(fault);
        EXPECT_NE(r.error().find(words), std::string::npos) << r.error();
    }
    // A refused fault must leave the plan untouched, so after all these attempts it is still
    // empty.
    EXPECT_FALSE(plan.any());
}

}  // namespace
}  // namespace qv::modbus
