// Our slave against independent masters: Debian's pymodbus client (over TCP on loopback
// and over RTU on a socat pseudo-terminal pair) and the mbpoll command. Each case states
// the answer the master must see and the "slave-log" entry the slave must emit for it
// (or that it emits none); both transports must give the same.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/clock.hpp"
#include "support/child_process.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/pymodbus_master.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The log entry a request must produce; an empty message means none.
struct Logged {
    int fc = 0;
    int address = 0;
    int quantity = 0;
    std::string message;
};

struct PyCase {
    std::string step;    // a step of tests/peers/pymodbus_master.py
    std::string answer;  // the result line it must print
    Logged log;
};

// Runs the steps with one pymodbus client (the script and the place it connects to);
// one parsed result per step.
std::vector<json> run_pymodbus(const std::string& script, const std::string& target, const std::vector<PyCase>& cases) {
    json steps = json::array();
    for (auto& c : cases) steps.push_back(json::parse(c.step));
    return test::run_pymodbus_steps(script, target, steps);
}

// Every case's answer, then exactly the expected entries in request order.
void expect_answers_and_log(test::SlaveHarness& h, const std::vector<PyCase>& cases, const std::vector<json>& results,
                            std::uint64_t since) {
    ASSERT_EQ(results.size(), cases.size());
    std::vector<Logged> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const json want = json::parse(cases[i].answer);
        // {"error": "*"}: no usable answer, whatever the client makes of that.
        if (want.contains("error") && want["error"] == "*")
            EXPECT_TRUE(results[i].contains("error")) << "step " << cases[i].step << ": " << results[i];
        else
            EXPECT_EQ(results[i], want) << "step " << cases[i].step;
        if (!cases[i].log.message.empty()) expected.push_back(cases[i].log);
    }
    ASSERT_TRUE(h.wait_logs(expected.size())) << "log entries missing";
    auto logs = h.logs();
    ASSERT_EQ(logs.size(), expected.size());
    const std::uint64_t until = unix_millis_now();
    for (std::size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs[i]["message"], expected[i].message);
        EXPECT_EQ(logs[i]["function_code"], expected[i].fc) << expected[i].message;
        EXPECT_EQ(logs[i]["address"], expected[i].address) << expected[i].message;
        EXPECT_EQ(logs[i]["quantity"], expected[i].quantity) << expected[i].message;
        // Every record here is of a master's request: an error when it was turned away.
        const bool turned_away = expected[i].message.find(" rejected:") != std::string::npos ||
                                 expected[i].message.find(" refused ") != std::string::npos;
        EXPECT_EQ(logs[i]["kind"], turned_away ? "error" : "request") << expected[i].message;
        const auto ts = logs[i]["timestamp"].get<std::uint64_t>();
        EXPECT_TRUE(ts >= since && ts <= until) << ts;
    }
}

enum class Transport { Tcp, Rtu };

void PrintTo(Transport t, std::ostream* os) { *os << (t == Transport::Tcp ? "Tcp" : "Rtu"); }

// The slave on the transport under test, and the pymodbus client that reaches it.
struct SlaveAgainstPymodbus : ::testing::TestWithParam<Transport> {
    std::optional<test::SocatLink> link;  // outlives the slave that holds one end
    test::SlaveHarness h;

    bool start(std::uint16_t registers) {
        if (GetParam() == Transport::Tcp) {
            port = h.start(registers);
            return port != 0;
        }
        return start_rtu(registers, "");
    }
    // `unit` is the unit_id argument's JSON, or "" to leave it out.
    bool start_rtu(std::uint16_t registers, const std::string& unit) {
        if (!link.emplace().ok()) return false;
        auto r = h.cmd("slave_start_rtu", R"({"serial_config": {"port_name": ")" + link->ours() +
                                              R"(", "baud_rate": 9600, "data_bits": 8, "stop_bits": 1, "parity": "none"},)"
                                              R"( "register_count": )" + std::to_string(registers) +
                                              (unit.empty() ? "" : R"(, "unit_id": )" + unit) + "}");
        EXPECT_TRUE(r) << r.error();
        return r.ok();
    }
    std::vector<json> run(const std::vector<PyCase>& cases) {
        if (GetParam() == Transport::Tcp) return run_pymodbus("pymodbus_master.py", std::to_string(port), cases);
        return run_pymodbus("pymodbus_rtu_master.py", link->theirs(), cases);
    }
    std::uint16_t port = 0;
};

INSTANTIATE_TEST_SUITE_P(Transports, SlaveAgainstPymodbus, ::testing::Values(Transport::Tcp, Transport::Rtu),
                         [](const auto& info) { return info.param == Transport::Tcp ? "Tcp" : "Rtu"; });

// The four tables, written by the page's commands and read back by the master.
void fill_tables(test::SlaveHarness& h) {
    auto put = [&](const char* area, int a, int v) {
        ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": )" + std::to_string(a) + R"(, "value": )" +
                                                      std::to_string(v) + R"(, "area": ")" + area + "\"}"));
    };
    for (int a : {0, 1, 95, 96, 97, 98, 99}) put("holding", a, 1000 + a);
    put("input", 0, 7);
    put("input", 99, 8);
    put("coil", 3, 1);
    put("discrete", 0, 1);
    put("discrete", 9, 1);
}

TEST_P(SlaveAgainstPymodbus, ServesEveryTableAndAnswersPastTheEndWithIllegalDataAddress) {
    ASSERT_TRUE(start(100));
    fill_tables(h);
    std::string bits_1969 = "1";
    for (int i = 1; i < 1969; ++i) bits_1969 += ",0";

    const std::vector<PyCase> cases = {
        // Holding registers: the whole range or an exception, never a shorter reply.
        {R"({"op": "read", "at": 95, "count": 5})", R"({"fc": 3, "ids_match": true, "registers": [1095, 1096, 1097, 1098, 1099]})",
         {3, 95, 5, "Read holding registers 95..99"}},
        {R"({"op": "read", "at": 95, "count": 10})", R"({"fc": 131, "ids_match": true, "exception": 2})",
         {3, 95, 10, "Read rejected: holding registers 95..104 past the end (100)"}},
        {R"({"op": "read", "at": 100, "count": 1})", R"({"fc": 131, "ids_match": true, "exception": 2})",
         {3, 100, 1, "Read rejected: holding registers 100..100 past the end (100)"}},
        {R"({"op": "read", "at": 0, "count": 125})", R"({"fc": 131, "ids_match": true, "exception": 2})",
         {3, 0, 125, "Read rejected: holding registers 0..124 past the end (100)"}},
        {R"({"op": "read", "at": 65535, "count": 1})", R"({"fc": 131, "ids_match": true, "exception": 2})",
         {3, 65535, 1, "Read rejected: holding registers 65535..65535 past the end (100)"}},
        // Input registers, coils and discrete inputs the same way.
        {R"({"op": "read", "fc": 4, "at": 98, "count": 2})", R"({"fc": 4, "ids_match": true, "registers": [0, 8]})",
         {4, 98, 2, "Read input registers 98..99"}},
        {R"({"op": "read", "fc": 4, "at": 99, "count": 2})", R"({"fc": 132, "ids_match": true, "exception": 2})",
         {4, 99, 2, "Read rejected: input registers 99..100 past the end (100)"}},
        {R"({"op": "read", "fc": 1, "at": 0, "count": 5})", R"({"fc": 1, "ids_match": true, "bits": [0, 0, 0, 1, 0]})",
         {1, 0, 5, "Read coils 0..4"}},
        {R"({"op": "read", "fc": 1, "at": 96, "count": 5})", R"({"fc": 129, "ids_match": true, "exception": 2})",
         {1, 96, 5, "Read rejected: coils 96..100 past the end (100)"}},
        {R"({"op": "read", "fc": 1, "at": 0, "count": 2000})", R"({"fc": 129, "ids_match": true, "exception": 2})",
         {1, 0, 2000, "Read rejected: coils 0..1999 past the end (100)"}},
        {R"({"op": "read", "fc": 2, "at": 0, "count": 10})",
         R"({"fc": 2, "ids_match": true, "bits": [1, 0, 0, 0, 0, 0, 0, 0, 0, 1]})", {2, 0, 10, "Read discrete inputs 0..9"}},
        {R"({"op": "read", "fc": 2, "at": 100, "count": 1})", R"({"fc": 130, "ids_match": true, "exception": 2})",
         {2, 100, 1, "Read rejected: discrete inputs 100..100 past the end (100)"}},
        // Quantities the protocol does not allow are the codec's to refuse; the log stays quiet.
        {R"({"op": "read", "at": 0, "count": 0})", R"({"fc": 131, "ids_match": true, "exception": 3})", {}},
        {R"({"op": "read", "at": 0, "count": 126})", R"({"fc": 131, "ids_match": true, "exception": 3})", {}},
        {R"({"op": "read", "fc": 4, "at": 0, "count": 126})", R"({"fc": 132, "ids_match": true, "exception": 3})", {}},
        {R"({"op": "read", "fc": 1, "at": 0, "count": 2001})", R"({"fc": 129, "ids_match": true, "exception": 3})", {}},
        {R"({"op": "read", "fc": 2, "at": 0, "count": 0})", R"({"fc": 130, "ids_match": true, "exception": 3})", {}},
        {R"({"op": "write", "at": 0, "words": []})", R"({"fc": 144, "ids_match": true, "exception": 3})", {}},
        {R"({"op": "coils", "at": 0, "bits": [)" + bits_1969 + "]}",
         R"({"fc": 143, "ids_match": true, "exception": 3})", {}},
        // Writes: all or nothing.
        {R"({"op": "write1", "at": 99, "value": 7})", R"({"fc": 6, "ids_match": true})",
         {6, 99, 1, "Write holding register 99 = 7"}},
        {R"({"op": "write1", "at": 100, "value": 7})", R"({"fc": 134, "ids_match": true, "exception": 2})",
         {6, 100, 1, "Write rejected: holding register 100 past the end (100)"}},
        {R"({"op": "write", "at": 95, "words": [1, 2, 3, 4, 5]})", R"({"fc": 16, "ids_match": true})",
         {16, 95, 5, "Write holding registers 95..99"}},
        {R"({"op": "write", "at": 95, "words": [9, 9, 9, 9, 9, 9]})", R"({"fc": 144, "ids_match": true, "exception": 2})",
         {16, 95, 6, "Write rejected: holding registers 95..100 past the end (100)"}},
        {R"({"op": "write", "at": 65535, "words": [9, 9]})", R"({"fc": 144, "ids_match": true, "exception": 2})",
         {16, 65535, 2, "Write rejected: holding registers 65535..65536 past the end (100)"}},
        {R"({"op": "coil1", "at": 3, "on": false})", R"({"fc": 5, "ids_match": true})", {5, 3, 1, "Write coil 3 = OFF"}},
        {R"({"op": "coil1", "at": 7, "on": true})", R"({"fc": 5, "ids_match": true})", {5, 7, 1, "Write coil 7 = ON"}},
        {R"({"op": "coil1", "at": 100, "on": true})", R"({"fc": 133, "ids_match": true, "exception": 2})",
         {5, 100, 1, "Write rejected: coil 100 past the end (100)"}},
        {R"({"op": "coils", "at": 97, "bits": [1, 0, 1]})", R"({"fc": 15, "ids_match": true})",
         {15, 97, 3, "Write coils 97..99"}},
        {R"({"op": "coils", "at": 98, "bits": [1, 1, 1]})", R"({"fc": 143, "ids_match": true, "exception": 2})",
         {15, 98, 3, "Write rejected: coils 98..100 past the end (100)"}},
        // What the writes left, and what the rejected ones did not touch.
        {R"({"op": "read", "at": 94, "count": 6})", R"({"fc": 3, "ids_match": true, "registers": [0, 1, 2, 3, 4, 5]})",
         {3, 94, 6, "Read holding registers 94..99"}},
        {R"({"op": "read", "fc": 1, "at": 0, "count": 8})", R"({"fc": 1, "ids_match": true, "bits": [0, 0, 0, 0, 0, 0, 0, 1]})",
         {1, 0, 8, "Read coils 0..7"}},
        {R"({"op": "read", "fc": 1, "at": 96, "count": 4})", R"({"fc": 1, "ids_match": true, "bits": [0, 1, 0, 1]})",
         {1, 96, 4, "Read coils 96..99"}},
        // Not served here.
        {R"({"op": "fc", "code": 23})", R"({"fc": 151, "ids_match": true, "exception": 1})", {}},
    };
    const auto since = unix_millis_now();
    expect_answers_and_log(h, cases, run(cases), since);

    // The masters' writes are in the tables the commands read.
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 97, "count": 3})"), Json::parse("[3, 4, 5]"));
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 97, "count": 3, "area": "coil"})"), Json::parse("[1, 0, 1]"));
    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 98, "count": 2, "area": "input"})"), Json::parse("[0, 8]"));
}

TEST_P(SlaveAgainstPymodbus, AStoreOfNoRegistersRefusesEveryRequest) {
    ASSERT_TRUE(start(0));
    const std::vector<PyCase> cases = {
        {R"({"op": "read", "at": 0, "count": 1})", R"({"fc": 131, "ids_match": true, "exception": 2})",
         {3, 0, 1, "Read rejected: holding registers 0..0 past the end (0)"}},
        {R"({"op": "read", "fc": 2, "at": 0, "count": 1})", R"({"fc": 130, "ids_match": true, "exception": 2})",
         {2, 0, 1, "Read rejected: discrete inputs 0..0 past the end (0)"}},
        {R"({"op": "write1", "at": 0, "value": 1})", R"({"fc": 134, "ids_match": true, "exception": 2})",
         {6, 0, 1, "Write rejected: holding register 0 past the end (0)"}},
        {R"({"op": "coils", "at": 0, "bits": [1]})", R"({"fc": 143, "ids_match": true, "exception": 2})",
         {15, 0, 1, "Write rejected: coils 0..0 past the end (0)"}},
    };
    const auto since = unix_millis_now();
    expect_answers_and_log(h, cases, run(cases), since);

    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 0, "count": 10})"), Json::array());
    auto w = h.cmd("slave_write_register", R"({"address": 0, "value": 1})");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "Address 0 out of range");
}

// A serial line is shared: the slave answers its own unit id, carries out broadcast
// writes without a word, and stays silent for every other unit.
TEST_P(SlaveAgainstPymodbus, AnswersTheUnitIdsItShould) {
    if (GetParam() == Transport::Tcp) {
        // A gateway's habit by default: every unit id reaches the one table.
        ASSERT_TRUE(start(10));
        const std::vector<PyCase> cases = {
            {R"({"op": "write1", "at": 2, "value": 22, "unit": 0})", R"({"fc": 6, "ids_match": true})",
             {6, 2, 1, "Write holding register 2 = 22"}},
            {R"({"op": "read", "at": 2, "count": 1, "unit": 7})", R"({"fc": 3, "ids_match": true, "registers": [22]})",
             {3, 2, 1, "Read holding registers 2..2"}},
            {R"({"op": "read", "at": 2, "count": 1, "unit": 255})", R"({"fc": 3, "ids_match": true, "registers": [22]})",
             {3, 2, 1, "Read holding registers 2..2"}},
        };
        const auto since = unix_millis_now();
        expect_answers_and_log(h, cases, run(cases), since);
        return;
    }
    ASSERT_TRUE(start_rtu(10, "7"));
    const std::vector<PyCase> cases = {
        {R"({"op": "read", "at": 2, "count": 1, "unit": 7})", R"({"fc": 3, "ids_match": true, "registers": [0]})",
         {3, 2, 1, "Read holding registers 2..2"}},
        {R"({"op": "read", "at": 2, "count": 1, "unit": 1})", R"({"error": "*"})", {}},
        {R"({"op": "write1", "at": 2, "value": 5, "unit": 8})", R"({"error": "*"})", {}},
        // A broadcast is carried out; nobody answers it.
        {R"({"op": "write1", "at": 2, "value": 22, "unit": 0})", R"({"error": "*"})",
         {6, 2, 1, "Write holding register 2 = 22"}},
        {R"({"op": "coil1", "at": 1, "on": true, "unit": 0})", R"({"error": "*"})", {5, 1, 1, "Write coil 1 = ON"}},
        {R"({"op": "read", "at": 2, "count": 1, "unit": 0})", R"({"error": "*"})", {}},
        {R"({"op": "read", "fc": 1, "at": 0, "count": 2, "unit": 7})", R"({"fc": 1, "ids_match": true, "bits": [0, 1]})",
         {1, 0, 2, "Read coils 0..1"}},
        {R"({"op": "read", "at": 2, "count": 1, "unit": 7})", R"({"fc": 3, "ids_match": true, "registers": [22]})",
         {3, 2, 1, "Read holding registers 2..2"}},
    };
    const auto since = unix_millis_now();
    expect_answers_and_log(h, cases, run(cases), since);
}

TEST(SlaveRtuUnitId, IsOneByDefaultAndOnlyAValidAddress) {
    test::SocatLink link;
    ASSERT_TRUE(link.ok());
    test::SlaveHarness h;
    const std::string line = R"({"serial_config": {"port_name": ")" + link.ours() +
                             R"(", "baud_rate": 9600, "data_bits": 8, "stop_bits": 1, "parity": "none"}, "register_count": 4)";
    for (const char* bad : {"0", "248", "255"}) {
        auto r = h.cmd("slave_start_rtu", line + R"(, "unit_id": )" + bad + "}");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string("Unit ID ") + bad + " is not 1 to 247");
    }
    ASSERT_TRUE(h.cmd("slave_start_rtu", line + "}"));
    const std::vector<PyCase> cases = {
        {R"({"op": "read", "at": 0, "count": 1, "unit": 1})", R"({"fc": 3, "ids_match": true, "registers": [0]})",
         {3, 0, 1, "Read holding registers 0..0"}},
        {R"({"op": "read", "at": 0, "count": 1, "unit": 2})", R"({"error": "*"})", {}},
    };
    const auto since = unix_millis_now();
    expect_answers_and_log(h, cases, run_pymodbus("pymodbus_rtu_master.py", link.theirs(), cases), since);
}

// Raw frames a library will not build: function codes that are not functions, and
// standard functions this slave does not serve, in any shape. Over TCP, with the unit
// filter on for the second half.
TEST(SlaveAgainstRawFrames, AnswersUnknownFunctionsWithIllegalFunctionAndFiltersUnits) {
    test::SlaveHarness h;
    const auto port = h.start(10, "127.0.0.1", R"("unit_id": 7, "answer_any_unit": false)");
    ASSERT_NE(port, 0);
    const std::vector<PyCase> cases = {
        {R"({"op": "raw", "unit": 7, "pdu": [0]})", R"({"pdu": [128, 1], "ids_match": true})", {}},
        {R"({"op": "raw", "unit": 7, "pdu": [131, 0, 0, 0, 1]})", R"({"pdu": [131, 1], "ids_match": true})", {}},
        {R"({"op": "raw", "unit": 7, "pdu": [255]})", R"({"pdu": [255, 1], "ids_match": true})", {}},
        {R"({"op": "raw", "unit": 7, "pdu": [65, 0, 0, 255, 255]})", R"({"pdu": [193, 1], "ids_match": true})", {}},
        {R"({"op": "raw", "unit": 7, "pdu": [7]})", R"({"pdu": [135, 1], "ids_match": true})", {}},
        // Function 8 with a truncated body, 22 with an oversized one: the function check comes first.
        {R"({"op": "raw", "unit": 7, "pdu": [8, 0]})", R"({"pdu": [136, 1], "ids_match": true})", {}},
        {R"({"op": "raw", "unit": 7, "pdu": [22, 0, 0, 0, 0, 0, 0, 0, 0]})", R"({"pdu": [150, 1], "ids_match": true})", {}},
        // A write of no coils: the quantity, not the table.
        {R"({"op": "raw", "unit": 7, "pdu": [15, 0, 0, 0, 0, 0]})", R"({"pdu": [143, 3], "ids_match": true})", {}},
        // Other units are not served: exception 0B, as a gateway answers, and the
        // connection goes on.
        {R"({"op": "raw", "unit": 1, "pdu": [3, 0, 0, 0, 1]})", R"({"pdu": [131, 11], "ids_match": true})", {}},
        {R"({"op": "raw", "unit": 0, "pdu": [6, 0, 0, 0, 1]})", R"({"pdu": [134, 11], "ids_match": true})", {}},
        {R"({"op": "raw", "unit": 1, "pdu": [65]})", R"({"pdu": [193, 11], "ids_match": true})", {}},
        {R"({"op": "raw", "unit": 7, "pdu": [3, 0, 0, 0, 1]})", R"({"pdu": [3, 2, 0, 0], "ids_match": true})",
         {3, 0, 1, "Read holding registers 0..0"}},
    };
    const auto since = unix_millis_now();
    expect_answers_and_log(h, cases, run_pymodbus("pymodbus_master.py", std::to_string(port), cases), since);
}

// mbpoll is libmodbus underneath: it checks the answer's header and byte count itself.
struct MbpollCase {
    const char* args;    // after "-m tcp -0 -1 -q -o 2 -p PORT", before the host and values
    const char* values;  // values to write, or "" to read
    int exit_code;
    const char* output;  // a line that must appear on stdout or stderr
    Logged log;
};

struct MbpollRun {
    int exit_code = -1;
    std::string output;
};

MbpollRun run_mbpoll(std::uint16_t port, const MbpollCase& c) {
    const std::string command = "mbpoll -m tcp -0 -1 -q -o 2 -p " + std::to_string(port) + " " + c.args +
                                " 127.0.0.1 " + c.values + " 2>&1";
    test::ChildProcess child({"/bin/sh", "-c", command});
    MbpollRun run;
    while (auto line = child.read_line(5s)) run.output += *line + "\n";
    run.exit_code = child.wait(5s).value_or(-1);
    return run;
}

TEST(SlaveAgainstMbpoll, AnswersAndLogsAsTheMasterExpects) {
    test::SlaveHarness h;
    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    fill_tables(h);

    const std::vector<MbpollCase> cases = {
        {"-a 1 -t 4 -r 0 -c 2", "", 0, "[1]: \t1001", {3, 0, 2, "Read holding registers 0..1"}},
        {"-a 0 -t 4 -r 0 -c 2", "", 0, "[1]: \t1001", {3, 0, 2, "Read holding registers 0..1"}},
        {"-a 255 -t 4 -r 0 -c 2", "", 0, "[1]: \t1001", {3, 0, 2, "Read holding registers 0..1"}},
        // Past the end: an exception libmodbus names, not a short answer it calls invalid.
        {"-a 1 -t 4 -r 95 -c 10", "", 1, "Read output (holding) register failed: Illegal data address",
         {3, 95, 10, "Read rejected: holding registers 95..104 past the end (100)"}},
        {"-a 1 -t 4 -r 99", "4321", 0, "Written 1 references.", {6, 99, 1, "Write holding register 99 = 4321"}},
        {"-a 1 -t 4 -r 100", "4321", 1, "Write output (holding) register failed: Illegal data address",
         {6, 100, 1, "Write rejected: holding register 100 past the end (100)"}},
        {"-a 1 -t 4 -r 95", "1 2 3 4 5", 0, "Written 5 references.", {16, 95, 5, "Write holding registers 95..99"}},
        {"-a 1 -t 4 -r 95", "9 9 9 9 9 9", 1, "Write output (holding) register failed: Illegal data address",
         {16, 95, 6, "Write rejected: holding registers 95..100 past the end (100)"}},
        {"-a 1 -t 4 -r 95 -c 5", "", 0, "[99]: \t5", {3, 95, 5, "Read holding registers 95..99"}},
        {"-a 1 -t 3 -r 98 -c 2", "", 0, "[99]: \t8", {4, 98, 2, "Read input registers 98..99"}},
        {"-a 1 -t 3 -r 99 -c 2", "", 1, "Read input register failed: Illegal data address",
         {4, 99, 2, "Read rejected: input registers 99..100 past the end (100)"}},
        {"-a 1 -t 0 -r 0 -c 4", "", 0, "[3]: \t1", {1, 0, 4, "Read coils 0..3"}},
        {"-a 1 -t 0 -r 99 -c 2", "", 1, "Read discrete output (coil) failed: Illegal data address",
         {1, 99, 2, "Read rejected: coils 99..100 past the end (100)"}},
        {"-a 1 -t 1 -r 9 -c 1", "", 0, "[9]: \t1", {2, 9, 1, "Read discrete inputs 9..9"}},
        {"-a 1 -t 1 -r 100 -c 1", "", 1, "Read discrete input failed: Illegal data address",
         {2, 100, 1, "Read rejected: discrete inputs 100..100 past the end (100)"}},
        {"-a 1 -t 0 -r 5", "1", 0, "Written 1 references.", {5, 5, 1, "Write coil 5 = ON"}},
        {"-a 1 -t 0 -r 100", "1", 1, "Write discrete output (coil) failed: Illegal data address",
         {5, 100, 1, "Write rejected: coil 100 past the end (100)"}},
        {"-a 1 -t 0 -r 0", "1 0 1", 0, "Written 3 references.", {15, 0, 3, "Write coils 0..2"}},
        {"-a 1 -t 0 -r 0 -c 6", "", 0, "[5]: \t1", {1, 0, 6, "Read coils 0..5"}},
        // Entries keep request order, so once this one is in, a stray one would show.
        {"-a 1 -t 4 -r 1 -c 1", "", 0, "[1]: \t1001", {3, 1, 1, "Read holding registers 1..1"}},
    };
    std::vector<Logged> expected;
    for (const auto& c : cases) {
        auto run = run_mbpoll(port, c);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args << " " << c.values << "\n" << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << c.args << " " << c.values << "\n" << run.output;
        if (!c.log.message.empty()) expected.push_back(c.log);
        // mbpoll runs one after another; each one's entry has arrived before the next starts.
        ASSERT_TRUE(h.wait_logs(expected.size())) << c.args;
    }
    auto logs = h.logs();
    ASSERT_EQ(logs.size(), expected.size());
    for (std::size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs[i]["message"], expected[i].message);
        EXPECT_EQ(logs[i]["function_code"], expected[i].fc) << expected[i].message;
        EXPECT_EQ(logs[i]["address"], expected[i].address) << expected[i].message;
        EXPECT_EQ(logs[i]["quantity"], expected[i].quantity) << expected[i].message;
    }
}

}  // namespace
}  // namespace qv
