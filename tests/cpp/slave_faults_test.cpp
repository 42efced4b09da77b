// Faults set on the slave's unit as independent masters see them: pymodbus's client
// with its own time-out and retries, and mbpoll's texts (libmodbus underneath). Each
// fault also leaves its record in the slave log, naming the unit.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/sim/fault_options.hpp"
#include "support/child_process.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/pymodbus_master.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::SlaveHarness;

// pymodbus_fault_master.py: one connection, pymodbus's own time-out (whole seconds in
// this pymodbus) and retries.
std::vector<json> pymodbus(std::uint16_t port, int timeout_s, int retries, const json& steps) {
    // The whole script travels as a single JSON argument after the port, time-out and retries, so
    // nothing is written to the child's input. The steps share the one connection the script
    // opens.
    test::ChildProcess peer({"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/pymodbus_fault_master.py",
                             std::to_string(port), std::to_string(timeout_s), std::to_string(retries), steps.dump()});
    EXPECT_TRUE(peer.started());
    std::vector<json> out;
    // One line is expected per step. If the child goes quiet for 20 s or ends early, the loop
    // leaves with fewer answers, and the callers' size checks report it.
    while (out.size() < steps.size()) {
        auto line = peer.read_line(20s);
        if (!line) break;
        // Parsing with exceptions off turns a malformed line into a discarded value that still
        // fills its place, so later answers keep their step's index.
        out.push_back(json::parse(*line, nullptr, false));
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(peer.wait(5s), 0);
    return out;
}

// Runs one poll through the shell and returns its output as text. The 2>&1 matters because the
// callers search for error messages as well as values. The arguments are pasted in unquoted, so
// the shell splits them into separate options. The exit status is dropped, since a failed poll is
// often the expected result.
std::string mbpoll(std::uint16_t port, const std::string& args) {
    test::ChildProcess child(
        {"/bin/sh", "-c", "mbpoll -m tcp -0 -1 -q -o 1 -p " + std::to_string(port) + " " + args + " 127.0.0.1 2>&1"});
    std::string out;
    while (auto line = child.read_line(5s)) out += *line + "\n";
    (void)child.wait(5s);
    return out;
}

// The slave-log records holding `text`, once at least `times` arrived (or the deadline).
std::vector<json> records_with(SlaveHarness& h, const std::string& text, std::size_t times = 1) {
    // Records may reach the log after the master already has its answer, so the search repeats
    // instead of looking once.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        // Starts empty on every pass: h.logs() still holds the records of earlier steps in the
        // same test, and carrying matches over would count them twice. Callers must therefore
        // allow for records from before.
        std::vector<json> found;
        for (auto& j : h.logs())
            if (j["message"].get<std::string>().find(text) != std::string::npos) found.push_back(j);
        if (found.size() >= times || std::chrono::steady_clock::now() > deadline) return found;
        std::this_thread::sleep_for(2ms);
    }
}

// Two registers from address 0. Tests wrap it in json::array even when it is the only step,
// because pymodbus() counts answers against steps.size(): the bare object would count as 3, one
// for each key.
const json read0 = {{"op", "read"}, {"at", 0}, {"count", 2}};

// Two delays lie on either side of the master's one-second time-out: 300 ms only makes the answer
// late, 1800 ms makes it useless. The closing read after a clear shows that the delay, not the
// slave, caused the failures.
TEST(SlaveFaults, DelayHoldsTheAnswerAndPastTheMastersTimeoutItTimesOut) {
    SlaveHarness h;
    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 0, "value": 1234})"));

    auto set = h.cmd("sim_fault", R"({"kind": "delay", "ms": 300})");
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ((*set)[0]["kind"], "delay");
    EXPECT_EQ((*set)[0]["ms"], 300);
    auto r = pymodbus(port, 1, 0, json::array({read0}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["registers"], json::array({1234, 0})) << r[0];
    // The bound sits 5 ms under the delay, so a measured 297 passes while an answer sent at once
    // fails.
    EXPECT_GE(r[0]["ms"].get<int>(), 295);
    const auto held = records_with(h, "answer held 300 ms");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["unit_id"], 1);
    EXPECT_EQ(held[0]["kind"], "info");

    // Past pymodbus's one-second time-out: it gives up, in its own words.
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "delay", "ms": 1800})"));
    r = pymodbus(port, 1, 0, json::array({read0}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].contains("error")) << r[0];
    // Giving up takes about 1000 ms, and the held answer is due at 1800. Ending before 1700 shows
    // that the master stopped by its own clock and did not wait for the slave.
    EXPECT_LT(r[0]["ms"].get<int>(), 1700);
    // mbpoll (libmodbus) the same, with its one-second time-out, in its own words.
    EXPECT_NE(mbpoll(port, "-a 1 -t 4 -r 0 -c 2").find("timed out"), std::string::npos);

    // Cleared, the answer comes at once again.
    ASSERT_TRUE(h.cmd("sim_fault_clear", "{}"));
    r = pymodbus(port, 1, 0, json::array({read0}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].contains("registers")) << r[0];
    // Below even the shorter delay of 300 ms, so either delay surviving the clear would fail here.
    EXPECT_LT(r[0]["ms"].get<int>(), 250);
}

TEST(SlaveFaults, DropLeavesItsShareOfRequestsUnanswered) {
    SlaveHarness h;
    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "drop", "fraction": 1})"));
    // This pymodbus sends a request once over TCP, whatever its retries: one record.
    auto r = pymodbus(port, 1, 2, json::array({read0}));
    ASSERT_EQ(r.size(), 1u);
    // value() falls back to an empty string when the step was answered, so the search fails as an
    // expectation instead of throwing.
    EXPECT_NE(r[0].value("error", "").find("No response received"), std::string::npos) << r[0];
    EXPECT_EQ(records_with(h, "request not answered").size(), 1u);

    // Half of them, seeded: the master's failures are exactly the slave's drops, and the
    // connection carries on between them.
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "drop", "fraction": 0.5, "seed": 3})"));
    // The new drop fault takes the place of the first. Were fraction 1 still in force, all eight
    // reads would fail and the upper bound below would not hold.
    r = pymodbus(port, 1, 0, json::array({read0, read0, read0, read0, read0, read0, read0, read0}));
    ASSERT_EQ(r.size(), 8u);
    std::size_t failed = 0;
    for (const auto& one : r) failed += one.contains("error");
    EXPECT_GT(failed, 0u);
    EXPECT_LT(failed, 8u);
    // The log still holds the record from the first, fully dropped read, hence the 1 added. With
    // three failures among the eight, four records are awaited.
    const auto dropped = records_with(h, "request not answered", 1 + failed);
    EXPECT_EQ(dropped.size(), 1 + failed);
    for (const auto& d : dropped) {
        EXPECT_EQ(d["kind"], "error");
        EXPECT_EQ(d["unit_id"], 1);
    }
}

TEST(SlaveFaults, ExceptionsAndBusyReachTheMastersByTheirNames) {
    SlaveHarness h;
    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "exception", "code": 4, "function": 3, "first": 10, "last": 19})"));
    // The steps probe the edges of the fault: 15 lies inside 10..19, 20 is the first address past
    // it, and the write hits 15 again with a function other than 3.
    const auto r = pymodbus(port, 1, 0,
                            json::array({{{"op", "read"}, {"at", 15}, {"count", 1}},
                                         {{"op", "read"}, {"at", 20}, {"count", 1}},
                                         {{"op", "write1"}, {"at", 15}, {"value", 9}}}));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["exception"], 4) << r[0];
    EXPECT_NE(r[0]["text"].get<std::string>().find("SlaveFailure"), std::string::npos) << r[0];
    EXPECT_TRUE(r[1].contains("registers")) << r[1];  // outside the range
    EXPECT_TRUE(r[2].contains("written")) << r[2];    // another function
    EXPECT_NE(mbpoll(port, "-a 1 -t 4 -r 10 -c 2").find("Slave device or server failure"), std::string::npos);
    ASSERT_TRUE(h.cmd("sim_fault_clear", R"({"kind": "exception"})"));

    // Busy: after a write, exception 06 for a second, then answers again.
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "busy", "seconds": 1})"));
    // Taken before the write is sent, so the time measured from here includes the whole busy
    // second and the lower bound below cannot fail through a late clock reading.
    const auto wrote = std::chrono::steady_clock::now();
    const auto b = pymodbus(port, 1, 0, json::array({{{"op", "write1"}, {"at", 1}, {"value", 5}}, read0}));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_TRUE(b[0].contains("written")) << b[0];
    EXPECT_EQ(b[1]["exception"], 6) << b[1];
    EXPECT_NE(b[1]["text"].get<std::string>().find("SlaveBusy"), std::string::npos) << b[1];
    EXPECT_NE(mbpoll(port, "-a 1 -t 4 -r 0 -c 2").find("busy"), std::string::npos);
    // Polled until it answers: not before its second is up, and soon after.
    std::string answer;
    while (std::chrono::steady_clock::now() < wrote + 5s) {
        answer = mbpoll(port, "-a 1 -t 4 -r 1 -c 1");
        // The "[1]:" label comes with a value for register 1; a refused poll has none, so the loop
        // polls again until the 5 s limit.
        if (answer.find("[1]:") != std::string::npos) break;
    }
    // The 5 is what the write before the busy time stored, so the write took effect although the
    // reads after it were refused.
    EXPECT_NE(answer.find("[1]: \t5"), std::string::npos) << answer;
    EXPECT_GE(std::chrono::steady_clock::now() - wrote, 1s);
    // How many polls were refused depends on timing, so only the presence of a record is checked,
    // not a count.
    const auto busy = records_with(h, "answered exception 06");
    ASSERT_FALSE(busy.empty());
    EXPECT_EQ(busy[0]["kind"], "error");
}

TEST(SlaveFaults, CloseAfterEndsEachConnectionAfterItsRequests) {
    SlaveHarness h;
    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "close_after", "requests": 2})"));
    const auto r = pymodbus(port, 1, 0, json::array({read0, read0, read0}));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].contains("registers")) << r[0];
    EXPECT_TRUE(r[1].contains("registers")) << r[1];
    EXPECT_TRUE(r[2].contains("error")) << r[2];
    EXPECT_EQ(records_with(h, "connection closed after 2 requests").size(), 1u);
    // The count is each connection's own: a new one gets its two again.
    const auto again = pymodbus(port, 1, 0, json::array({read0}));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].contains("registers")) << again[0];
}

TEST(SlaveFaults, WrongTransactionIdIsWhatTheMasterChecks) {
    SlaveHarness h;
    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "wrong_transaction"})"));
    const json read = {{"op", "read"}, {"at", 0}, {"count", 1}, {"unit", 1}};
    // This script, unlike the fault script, reports whether the answer's transaction id matched
    // the request's, which lets the test see the fault directly.
    auto r = test::run_pymodbus_steps("pymodbus_master.py", std::to_string(port), json::array({read}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["ids_match"], false) << r[0];
    // libmodbus checks the id itself and refuses the answer.
    EXPECT_NE(mbpoll(port, "-a 1 -t 4 -r 0 -c 1").find("Invalid data"), std::string::npos);
    EXPECT_FALSE(records_with(h, "answered with a wrong transaction id").empty());
    ASSERT_TRUE(h.cmd("sim_fault_clear", R"({"kind": "wrong_transaction"})"));
    // The same read once the fault is cleared: a match now shows that the mismatch came from the
    // fault and not from the script.
    r = test::run_pymodbus_steps("pymodbus_master.py", std::to_string(port), json::array({read}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["ids_match"], true) << r[0];
}

TEST(SlaveFaults, CommandsNameTheUnitAndRefuseWhatMakesNoFault) {
    SlaveHarness h;
    ASSERT_NE(h.start(100), 0);
    ASSERT_TRUE(h.cmd("slave_add_unit", R"({"unit_id": 7, "register_count": 10})"));
    auto set = h.cmd("sim_fault", R"({"unit_id": 7, "kind": "delay", "min_ms": 50, "max_ms": 300, "function": 3})");
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(*set, Json::parse(R"([{"kind": "delay", "min_ms": 50, "max_ms": 300, "function": 3,
                                     "text": "delay 50-300 ms on function 3"}])"));
    auto first = h.cmd("sim_fault_clear", "{}");  // unit 1 had none
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->empty());
    // Two faults come back, the delay set above and this busy. The clear without a unit_id went to
    // unit 1 and left unit 7's delay in place.
    EXPECT_EQ(h.cmd("sim_fault", R"({"unit_id": 7, "kind": "busy", "seconds": 2})")->size(), 2u);

    // Arguments paired with a fragment of the expected error: an unknown kind, a missing value,
    // both delay forms at once, a function filter on a drop, a code out of range and a unit that
    // was never added.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"kind": "slow"})", "Unknown fault \"slow\""},
        {R"({"kind": "delay"})", "needs \"ms\""},
        {R"({"kind": "delay", "ms": 5, "min_ms": 1, "max_ms": 9})", "either"},
        {R"({"kind": "drop"})", "needs \"fraction\""},
        {R"({"kind": "drop", "fraction": 0.5, "function": 3})", "Only a delay or an exception"},
        {R"({"kind": "exception", "code": 12})", "1 to 11"},
        {R"({"unit_id": 9, "kind": "busy", "seconds": 1})", "Unit 9 is not served"},
    };
    for (const auto& [args, words] : refused) {
        const auto r = h.cmd("sim_fault", args);
        // Must stop the test here, since error() below may be read only when the command was
        // refused.
        ASSERT_FALSE(r) << args;
        EXPECT_NE(r.error().find(words), std::string::npos) << args << ": " << r.error();
    }
}

// The serial line: pymodbus's RTU client over a socat pair sees the held answer, the
// exception and the silence of a drop the same way.
TEST(SlaveFaultsRtu, DelayExceptionAndDropOnTheLine) {
    // Declared before the harness and so destroyed after it: the slave goes away while its end of
    // the line still exists.
    test::SocatLink link;
    ASSERT_TRUE(link.ok());
    SlaveHarness h;
    ASSERT_TRUE(h.cmd("slave_start_rtu", R"({"serial_config": {"port_name": ")" + link.ours() +
                                             R"(", "baud_rate": 9600, "data_bits": 8, "stop_bits": 1, "parity": "none"},)"
                                             R"( "register_count": 10})"));
    const json read = {{"op", "read"}, {"at", 0}, {"count", 1}, {"unit", 1}};
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "delay", "ms": 300})"));
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "exception", "code": 2, "first": 5, "last": 9})"));
    // Both faults are active together. The delay has no range and holds both answers; the
    // exception covers 5..9 and refuses only the second read. That is why two held records are
    // expected below.
    auto r = test::run_pymodbus_steps("pymodbus_rtu_master.py", link.theirs(),
                                      json::array({read, {{"op", "read"}, {"at", 5}, {"count", 1}, {"unit", 1}}}));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["registers"], json::array({0})) << r[0];
    EXPECT_EQ(r[1]["exception"], 2) << r[1];
    EXPECT_EQ(records_with(h, "answer held 300 ms", 2).size(), 2u);

    // Without a kind the clear removes the delay and the exception together, leaving the drop as
    // the only fault for the last read.
    ASSERT_TRUE(h.cmd("sim_fault_clear", "{}"));
    ASSERT_TRUE(h.cmd("sim_fault", R"({"kind": "drop", "fraction": 1})"));
    r = test::run_pymodbus_steps("pymodbus_rtu_master.py", link.theirs(), json::array({read}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].contains("error")) << r[0];
    EXPECT_EQ(records_with(h, "request not answered").size(), 1u);
}

// Needs no slave: the parser turns option text into the same arguments that sim_fault takes. One
// number gives "ms", a range gives "min_ms" and "max_ms", and an exception reads as code,
// function, then address range, with the last two optional.
TEST(SimFaultOption, ReadsEachFormIntoTheCommandsArguments) {
    const std::vector<std::pair<std::string, std::string>> good = {
        {"delay=200", R"({"kind": "delay", "ms": 200})"},
        {"delay=50-300", R"({"kind": "delay", "min_ms": 50, "max_ms": 300})"},
        {"drop=0.1", R"({"kind": "drop", "fraction": 0.1})"},
        {"exception=6", R"({"kind": "exception", "code": 6})"},
        {"exception=6:3:0-99", R"({"kind": "exception", "code": 6, "function": 3, "first": 0, "last": 99})"},
        {"busy=2", R"({"kind": "busy", "seconds": 2.0})"},
        {"close-after=5", R"({"kind": "close_after", "requests": 5})"},
    };
    for (const auto& [text, args] : good) {
        const auto r = sim::parse_fault_option(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
        // Compared as parsed values, not text, so a 2 and a 2.0 count as equal.
        EXPECT_EQ(*r, Json::parse(args)) << text;
    }
    // Rejected forms: a missing or non-numeric value, a delay or fraction too large, a zero where
    // at least one is needed, a range without numbers and an unknown name.
    for (const char* bad : {"delay", "delay=x", "delay=70000", "drop=2", "exception=0", "exception=6:0",
                            "exception=6:3:a-b", "busy=0", "close-after=0", "slow=1"}) {
        EXPECT_FALSE(sim::parse_fault_option(bad)) << bad;
    }
}

}  // namespace
}  // namespace qv
