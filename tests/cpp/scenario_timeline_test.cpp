// The scenario's pure timeline: the file's form checked field by field, and which steps
// fall due as simulated time is fed in (no clock involved).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modbus/simulator/scenario.hpp"

using namespace qv::modbus;

namespace {

// A refused text only records a failure here, because EXPECT_TRUE does not stop the test. The
// caller then goes on with an empty Scenario, so a test that indexes steps has to check their
// number first.
Scenario read_ok(const std::string& text) {
    auto s = read_scenario_text(text);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? std::move(s).value() : Scenario{};
}

// The steps begun (by file number) and the values the due things carry.
struct Seen {
    std::vector<std::size_t> begun;
    std::vector<double> values;
};

// Feeds the time `at` to the timeline and splits what falls due into two lists. The callback
// answers `current` for whichever step asks, so it plays the point's value at the moment of the
// call.
Seen advance(ScenarioTimeline& t, double at, double current = 0) {
    Seen seen;
    for (const auto& d : t.advance(at, [current](const ScenarioStep&) { return current; })) {
        // d.step indexes the time-sorted steps, while number is the step's place in the file, so
        // the tests can speak of steps as they were written.
        if (d.begins) seen.begun.push_back(t.scenario().steps[d.step].number);
        // The value is optional: a due thing without one adds nothing, so begun and values can
        // differ in length.
        if (d.value) seen.values.push_back(*d.value);
    }
    return seen;
}

}  // namespace

TEST(ScenarioForm, TheBriefsExampleReadsWithEveryAction) {
    // The ramp is written fourth but has the earliest time, 1 s, so only sorting by time can bring
    // it to index 0.
    const auto s = read_ok(R"({"loop": false, "steps": [
        {"at_s": 2, "set": {"point": "Voltage_L1N", "value": 100}},
        {"at_s": 4, "fault": {"kind": "drop", "fraction": 1}},
        {"at_s": 6, "clear_faults": true},
        {"at_s": 1, "unit_id": 3, "ramp": {"point": "Frequency", "to": 49.9, "over_s": 10}},
        {"at_s": 8, "offline": true}, {"at_s": 9, "offline": false}, {"at_s": 10, "restart": true}]})");
    // Fatal, because the lines below index up to steps[6] and read_ok gives no steps at all when
    // the text is refused.
    ASSERT_EQ(s.steps.size(), 7u);
    // In time order, each keeping its place in the file for the log.
    EXPECT_EQ(s.steps[0].action, ScenarioAction::Ramp);
    // Places in the file count from 1, and sorting leaves them alone: index 0 holds number 4.
    EXPECT_EQ(s.steps[0].number, 4u);
    EXPECT_EQ(s.steps[0].unit_id, std::optional<std::uint8_t>(3));
    EXPECT_EQ(describe_step(s.steps[0]), "ramp Frequency to 49.9 over 10 s");
    EXPECT_EQ(describe_step(s.steps[1]), "set Voltage_L1N to 100");
    EXPECT_EQ(describe_step(s.steps[2]), "drop 100 %");
    EXPECT_EQ(describe_step(s.steps[3]), "faults cleared");
    EXPECT_EQ(describe_step(s.steps[4]), "unit offline");
    EXPECT_EQ(describe_step(s.steps[5]), "unit online");
    EXPECT_EQ(describe_step(s.steps[6]), "slave restarts");
    EXPECT_FALSE(s.loop);
}

// Each text must be refused, with a message that names the place. Steps are counted from 1 in the
// file's order, so a second step without `at_s` is "step 2".
TEST(ScenarioForm, BadFilesAreRefusedNamingTheStepAndTheField) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The limits are tried from both sides: `at_s` with -1 and 1e9 around 0 to 604800 (seven days
    // in seconds), `unit_id` with 0 and 248 around 1 to 247. The period is measured against the
    // end of the last ramp, not its start: a ramp at 1 s over 10 s ends at 11 s, so a period of 5
    // s is too short.
    const Case cases[] = {
        {R"([])", "a scenario must be an object"},
        {R"({"steps": []})", "`steps` must be a list of at least one step"},
        {R"({"stpes": [{"at_s": 1, "restart": true}]})", "unknown field `stpes`"},
        {R"({"loop": 1, "steps": [{"at_s": 1, "restart": true}]})", "`loop` must be true or false"},
        {R"({"steps": [{"at_s": 1, "restart": true}, {"set": {"point": "V", "value": 1}}]})",
         "step 2: `at_s` must be a number of seconds from 0 to 604800"},
        {R"({"steps": [{"at_s": -1, "restart": true}]})", "step 1: `at_s` must be a number of seconds"},
        {R"({"steps": [{"at_s": 1e9, "restart": true}]})", "step 1: `at_s` must be a number of seconds"},
        {R"({"steps": [{"at_s": 1, "at_s": 2, "restart": true}]})", "step 1: `at_s` is given twice"},
        {R"({"steps": [{"at_s": 1}]})", "step 1: needs exactly one of `set`, `ramp`"},
        {R"({"steps": [{"at_s": 1, "restart": true, "offline": true}]})", "step 1: needs exactly one of"},
        {R"({"steps": [{"at_s": 1, "set": {"point": "V"}}]})", "step 1: `set.value` must be a number"},
        {R"({"steps": [{"at_s": 1, "set": {"point": "", "value": 1}}]})", "step 1: `set.point` must be a point's name"},
        {R"({"steps": [{"at_s": 1, "set": {"point": "V", "value": "1"}}]})", "step 1: `set.value` must be a number"},
        {R"({"steps": [{"at_s": 1, "set": {"point": "V", "value": 1, "unit": "V"}}]})", "step 1: set: unknown field `unit`"},
        {R"({"steps": [{"at_s": 1, "set": 5}]})", "step 1: `set` must be an object"},
        {R"({"steps": [{"at_s": 1, "ramp": {"point": "V", "to": 1}}]})", "step 1: `ramp.over_s` must be a number of seconds"},
        {R"({"steps": [{"at_s": 1, "ramp": {"point": "V", "to": 1, "over_s": -2}}]})", "step 1: `ramp.over_s`"},
        {R"({"steps": [{"at_s": 1, "fault": {"fraction": 1}}]})", "step 1: `fault` must be an object with a `kind`"},
        {R"({"steps": [{"at_s": 1, "fault": {"kind": "drop", "unit_id": 2}}]})", "step 1: `fault.unit_id`: give the step's"},
        {R"({"steps": [{"at_s": 1, "clear_faults": false}]})", "step 1: `clear_faults` must be true"},
        {R"({"steps": [{"at_s": 1, "offline": "yes"}]})", "step 1: `offline` must be true or false"},
        {R"({"steps": [{"at_s": 1, "restart": false}]})", "step 1: `restart` must be true"},
        {R"({"steps": [{"at_s": 1, "unit_id": 0, "restart": true}]})", "step 1: `unit_id` must be a unit id from 1 to 247"},
        {R"({"steps": [{"at_s": 1, "unit_id": 248, "restart": true}]})", "step 1: `unit_id` must be a unit id"},
        {R"({"period_s": 5, "steps": [{"at_s": 1, "restart": true}]})", "`period_s` is for a looping scenario"},
        {R"({"loop": true, "period_s": 5, "steps": [{"at_s": 1, "ramp": {"point": "V", "to": 1, "over_s": 10}}]})",
         "`period_s` (5 s) must not be shorter than the steps (11 s)"},
        {R"({"loop": true, "steps": [{"at_s": 0, "restart": true}]})", "a looping scenario needs `period_s`"},
        {R"({"steps": [{"at_s": 1, "restart": true}])", "not JSON"},
    };
    for (const auto& c : cases) {
        const auto s = read_scenario_text(c.text);
        // Fatal, since the next line reads the error, which only a refused text has.
        ASSERT_FALSE(s) << c.text;
        // A search, not an equality: many rows hold just the start of the message.
        EXPECT_NE(s.error().find(c.error), std::string::npos) << c.text << "\n  said: " << s.error();
    }
}

TEST(ScenarioTimeline, StepsFallDueOnceEachAtTheirTimes) {
    ScenarioTimeline t(read_ok(R"({"steps": [{"at_s": 2, "set": {"point": "V", "value": 100}},
        {"at_s": 4, "offline": true}, {"at_s": 4, "restart": true}, {"at_s": 6, "offline": false}]})"));
    EXPECT_TRUE(advance(t, 1.9).begun.empty());
    const auto at2 = advance(t, 2.0);
    EXPECT_EQ(at2.begun, (std::vector<std::size_t>{1}));
    EXPECT_EQ(at2.values, (std::vector<double>{100}));
    EXPECT_TRUE(advance(t, 3.9).begun.empty());  // not again
    // Two at one time come in the file's order; a late call catches up on all it passed.
    EXPECT_EQ(advance(t, 7.0).begun, (std::vector<std::size_t>{2, 3, 4}));
    // All four steps have begun and no ramp is running, so nothing is left to come.
    EXPECT_TRUE(t.finished());
    EXPECT_TRUE(advance(t, 100).begun.empty());
}

// The ramp runs from 10 s to 30 s and from 100 to 200, which is 5 per second: 125 at 15 s, 150 at
// 20 s.
TEST(ScenarioTimeline, ARampGoesLinearlyFromThePointsValueThenAndEndsAtItsTarget) {
    ScenarioTimeline t(read_ok(R"({"steps": [{"at_s": 10, "ramp": {"point": "V", "to": 200, "over_s": 20}}]})"));
    // The point stands at 230 before the ramp is due. That value must not become the ramp's start,
    // which is taken only when the step begins.
    EXPECT_TRUE(advance(t, 9, 230).values.empty());
    const auto start = advance(t, 10, 100);  // the point is at 100 when the ramp begins
    EXPECT_EQ(start.begun, (std::vector<std::size_t>{1}));
    // back() on an empty vector is undefined, so an empty result has to end the test here.
    ASSERT_FALSE(start.values.empty());
    EXPECT_DOUBLE_EQ(start.values.back(), 100);
    EXPECT_DOUBLE_EQ(advance(t, 15, 999).values.at(0), 125);  // later values of the point play no part
    EXPECT_DOUBLE_EQ(advance(t, 20).values.at(0), 150);
    // The only step began at 10 s, but its ramp lasts until 30 s, and a running ramp keeps the
    // timeline unfinished.
    EXPECT_FALSE(t.finished());
    EXPECT_DOUBLE_EQ(advance(t, 35).values.at(0), 200);  // past its end: the target, and done
    EXPECT_TRUE(t.finished());
    // The target is handed out once. After that the ramp is gone and the point is left alone.
    EXPECT_TRUE(advance(t, 40).values.empty());
}

// The first ramp climbs 1 per second and has reached 10 when the second begins, which falls from
// there to 0 over 10 s.
TEST(ScenarioTimeline, ALaterRampOfThePointReplacesTheOneRunning) {
    ScenarioTimeline t(read_ok(R"({"steps": [{"at_s": 0, "ramp": {"point": "V", "to": 100, "over_s": 100}},
        {"at_s": 10, "ramp": {"point": "V", "to": 0, "over_s": 10}}]})"));
    advance(t, 0, 0);
    const auto at10 = advance(t, 10, 10);
    EXPECT_EQ(at10.values, (std::vector<double>{10, 10}));  // one ramp only, from where the first had got
    // Halfway down the second ramp gives 5. The first one, had it gone on, would give 15 here.
    EXPECT_DOUBLE_EQ(advance(t, 15).values.at(0), 5);
}

TEST(ScenarioTimeline, ALoopStartsAgainEachPeriod) {
    ScenarioTimeline t(read_ok(R"({"loop": true, "steps": [{"at_s": 0, "offline": true},
        {"at_s": 3, "offline": false}]})"));  // period: the last step, 3 s
    EXPECT_EQ(advance(t, 0).begun, (std::vector<std::size_t>{1}));
    // The end of one round is the start of the next: 3 s is step 2 of the first round and step 1
    // of the second, in that order.
    EXPECT_EQ(advance(t, 3).begun, (std::vector<std::size_t>{2, 1}));
    // Both fall at 6 s, 3 s after the second round began; the call at 6.5 s catches up on them.
    EXPECT_EQ(advance(t, 6.5).begun, (std::vector<std::size_t>{2, 1}));
    // A loop has a next round, so it does not finish.
    EXPECT_FALSE(t.finished());
    ScenarioTimeline with_period(read_ok(R"({"loop": true, "period_s": 10, "steps": [{"at_s": 1, "restart": true}]})"));
    std::vector<double> at;
    // Seen keeps no times, so the timeline is called directly. The callback can stay empty because
    // this scenario has no ramp that would ask for a starting value. The times count from the
    // start of the timeline, not of the round: 1, then 10 s more each round, with 41 beyond the 35
    // s fed in.
    for (const auto& d : with_period.advance(35, {})) at.push_back(d.at_s);
    EXPECT_EQ(at, (std::vector<double>{1, 11, 21, 31}));
}
