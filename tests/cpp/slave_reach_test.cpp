// Who reaches the TCP slave: the list of allowed masters (pymodbus masters connecting
// from two loopback addresses), the read-only mode (each write function from pymodbus),
// where the slave says it listens (slave_status) and the machine's own addresses.
#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/pymodbus_master.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs a command that is expected to succeed. A failure is recorded with the command's name and
// error and gives back null, so the test goes on and its own comparison fails as well.
json answer(test::SlaveHarness& h, std::string_view command, const std::string& args = "{}") {
    auto r = h.cmd(command, args);
    EXPECT_TRUE(r) << command << ": " << r.error();
    return r ? json(r.value()) : json();
}

// Gives one result per step, in the order of the steps, and the tests check the size before they
// index. A source address makes the master connect from it, so one machine can play two masters.
std::vector<json> pymodbus(std::uint16_t port, const json& steps, const std::string& source = "") {
    return test::run_pymodbus_steps("pymodbus_master.py", std::to_string(port), steps, source);
}

const json one_read = json::parse(R"([{"op": "read", "at": 0, "count": 2}])");

TEST(SlaveReach, AMasterNotOnTheListIsClosedUnreadAndLoggedOnce) {
    test::SlaveHarness h;
    const auto port = h.start(10, "127.0.0.1", R"("allowed_masters": ["127.0.0.1", "::1"])");
    ASSERT_NE(port, 0);

    // Its request never reaches the tables: no answer, no request counted.
    const auto refused = pymodbus(port, one_read, "127.0.0.2");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].contains("error")) << refused[0];
    ASSERT_TRUE(h.wait_message("Refused master 127.0.0.2: not in the allowed list"));

    const auto allowed = pymodbus(port, one_read, "127.0.0.1");
    ASSERT_EQ(allowed.size(), 1u);
    EXPECT_EQ(allowed[0]["registers"], json({0, 0})) << allowed[0];
    // Two registers from 0 are logged as 0..1, both ends included. Waiting for this later entry
    // before the log is copied gives a second refusal entry the time to show up in the count.
    ASSERT_TRUE(h.wait_message("Read holding registers 0..1"));

    const auto log = h.logs();
    const auto refusals = std::count_if(log.begin(), log.end(), [](const json& e) {
        return e["message"].get<std::string>().starts_with("Refused master");
    });
    EXPECT_EQ(refusals, 1) << "one entry per refused connection";
    // Dereferenced without a check for the end: the wait above has already required this very
    // message.
    const auto entry = *std::find_if(log.begin(), log.end(), [](const json& e) {
        return e["message"] == "Refused master 127.0.0.2: not in the allowed list";
    });
    // The connection is closed before a request is read, so there is no function to name and the
    // code is 0. The kind is info, where a write refused in read-only mode is logged as an error.
    EXPECT_EQ(entry["function_code"], 0);
    EXPECT_EQ(entry["kind"], "info");
    EXPECT_EQ(answer(h, "slave_status")["requests"], 1) << "the refused master's request was never read";
}

// A listener on "::" takes IPv4 masters as ::ffff:a.b.c.d; the list names them as a.b.c.d.
TEST(SlaveReach, AnIpv4MasterOfADualStackListenerIsMatchedByItsIpv4Address) {
    test::SlaveHarness h;
    // The entry has blanks around the address and must still match, so the list cannot be compared
    // as raw text.
    const auto port = h.start(10, "::", R"("allowed_masters": [" 127.0.0.1 "])");
    ASSERT_NE(port, 0);
    const auto allowed = pymodbus(port, one_read);
    ASSERT_EQ(allowed.size(), 1u);
    EXPECT_EQ(allowed[0]["registers"], json({0, 0})) << allowed[0];

    const auto refused = pymodbus(port, one_read, "127.0.0.2");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].contains("error")) << refused[0];
    EXPECT_TRUE(h.wait_message("Refused master 127.0.0.2: not in the allowed list"));
}

TEST(SlaveReach, AListEntryThatIsNotAnIpAddressIsRefusedByName) {
    test::SlaveHarness h;
    for (const std::string bad : {"plc-1", "127.0.0.256", "localhost", "10.0.0.0/8", ""}) {
        // The bad entry follows a good one, so a single wrong entry must refuse the whole start.
        // Port 1502 can be fixed because each of these starts is expected to fail.
        const auto r = h.cmd("slave_start", test::SlaveHarness::config(
                                                1502, 10, "127.0.0.1", R"("allowed_masters": ["127.0.0.1", ")" + bad + "\"]"));
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "Allowed master \"" + bad + "\" is not an IP address");
    }
    EXPECT_EQ(answer(h, "slave_status")["running"], false) << "nothing started";
}

TEST(SlaveReach, AReadOnlySlaveAnswersEveryWriteWithIllegalFunctionAndKeepsItsTables) {
    test::SlaveHarness h;
    const auto port = h.start(10, "127.0.0.1", R"("read_only": true)");
    ASSERT_NE(port, 0);
    // A value the page put there stays as it was; reads go on being served.
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 5, "value": 77})"));

    // The order matters: the checks below pick results by position and compare the log as a
    // sequence. The read comes last and covers registers 4 and 5, so it sees whether the first
    // step changed 77 to 1234.
    const json steps = json::parse(R"([
        {"op": "write1", "at": 5, "value": 1234},
        {"op": "write", "at": 0, "words": [1, 2, 3]},
        {"op": "coil1", "at": 3, "on": true},
        {"op": "coils", "at": 0, "bits": [1, 0, 1, 1, 1, 1, 1, 1]},
        {"op": "read", "at": 4, "count": 2}])");
    const auto results = pymodbus(port, steps);
    ASSERT_EQ(results.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        // Exception 1 is illegal function. The default of -1 turns a reply without an exception,
        // such as a write that went through, into a failed comparison.
        EXPECT_EQ(results[i].value("exception", -1), 1) << steps[i] << " -> " << results[i];
        EXPECT_EQ(results[i]["ids_match"], true);
    }
    EXPECT_EQ(results[4]["registers"], json({0, 77}));

    // Asked through the command, all ten registers show that the write of 1, 2, 3 at 0 left
    // nothing behind either.
    EXPECT_EQ(answer(h, "slave_read_registers", R"({"start": 0, "count": 10})"), json({0, 0, 0, 0, 0, 77, 0, 0, 0, 0}));
    EXPECT_EQ(answer(h, "slave_read_registers", R"({"start": 0, "count": 10, "area": "coil"})"), json(std::vector<int>(10, 0)));

    ASSERT_TRUE(h.wait_message("Read holding registers 4..5"));
    std::vector<std::tuple<int, std::string, std::string>> log;
    for (const auto& e : h.logs())
        log.emplace_back(e["function_code"].get<int>(), e["message"].get<std::string>(), e["kind"].get<std::string>());
    // Compared whole, so an extra or misplaced entry fails; the page's own write of 77 leaves no
    // entry. Ranges include both ends: three words at 0 are 0..2, eight coils at 0 are 0..7.
    EXPECT_EQ(log, (std::vector<std::tuple<int, std::string, std::string>>{
                       {6, "Write refused (read-only): holding register 5 = 1234", "error"},
                       {16, "Write refused (read-only): holding registers 0..2", "error"},
                       {5, "Write refused (read-only): coil 3 = ON", "error"},
                       {15, "Write refused (read-only): coils 0..7", "error"},
                       {3, "Read holding registers 4..5", "request"},
                   }));
    const auto status = answer(h, "slave_status");
    EXPECT_EQ(status["read_only"], true);
    EXPECT_EQ(status["requests"], 5) << "refused writes were answered, and count";
}

TEST(SlaveReach, StatusSaysWhereTheSlaveListensAndWhetherTheNetworkReachesIt) {
    struct Case {
        std::string bind;
        std::string shown_prefix;
        bool reachable;
    };
    // No traffic goes to the all-interfaces listener: only its status is asked.
    for (const auto& c : {Case{"127.0.0.1", "127.0.0.1:", false}, Case{"127.0.0.2", "127.0.0.2:", false},
                          Case{"::1", "[::1]:", false}, Case{"0.0.0.0", "0.0.0.0:", true}}) {
        test::SlaveHarness h;
        const auto port = h.start(10, c.bind);
        ASSERT_NE(port, 0) << c.bind;
        const auto status = answer(h, "slave_status");
        // The port comes from start, so only the part before it can stand in the table. An IPv6
        // address is in brackets, which keeps its colons apart from the one before the port.
        EXPECT_EQ(status["listening"], c.shown_prefix + std::to_string(port)) << c.bind;
        EXPECT_EQ(status["reachable_from_network"], c.reachable) << c.bind;
        EXPECT_EQ(status["read_only"], false) << c.bind;
    }
}

TEST(SlaveReach, TheMachinesOwnAddressesIncludeLoopback) {
    test::SlaveHarness h;
    const auto list = answer(h, "list_local_addresses");
    ASSERT_TRUE(list.is_array());
    const auto lo = std::find_if(list.begin(), list.end(), [](const json& a) { return a["address"] == "127.0.0.1"; });
    ASSERT_NE(lo, list.end()) << list;
    EXPECT_EQ((*lo)["loopback"], true);
    EXPECT_EQ((*lo)["interface"], "lo");
    for (const auto& a : list) {
        // The flag must agree with the address both ways: an address that starts with 127. or is
        // ::1 must carry it, and no other may.
        EXPECT_EQ(a["loopback"], a["address"].get<std::string>().starts_with("127.") || a["address"] == "::1") << a;
        EXPECT_FALSE(a["address"].get<std::string>().starts_with("fe80")) << "link-local needs a scope: " << a;
    }
}

}  // namespace
}  // namespace qv
