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
    test::ChildProcess peer({"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/" + script, target, steps.dump()});
    EXPECT_TRUE(peer.started());
    std::vector<json> results;
    while (results.size() < cases.size()) {
        auto line = peer.read_line(10s);
        if (!line) break;
        results.push_back(json::parse(*line, nullptr, false));
    }
    EXPECT_EQ(peer.wait(5s), 0);
    return results;
}

// Every case's answer, then exactly the expected entries in request order.
void expect_answers_and_log(test::SlaveHarness& h, const std::vector<PyCase>& cases, const std::vector<json>& results,
                            std::uint64_t since) {
    ASSERT_EQ(results.size(), cases.size());
    std::vector<Logged> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i], json::parse(cases[i].answer)) << "step " << cases[i].step;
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
        if (!link.emplace().ok()) return false;
        auto r = h.cmd("slave_start_rtu", R"({"serialConfig": {"port_name": ")" + link->ours() +
                                              R"(", "baud_rate": 9600, "data_bits": 8, "stop_bits": 1, "parity": "none"},)"
                                              R"( "registerCount": )" + std::to_string(registers) + "}");
        EXPECT_TRUE(r) << r.error();
        return r.ok();
    }
    std::vector<json> run(const std::vector<PyCase>& cases) {
        if (GetParam() == Transport::Tcp) return run_pymodbus("pymodbus_master.py", std::to_string(port), cases);
        return run_pymodbus("pymodbus_rtu_master.py", link->theirs(), cases);
    }
    // Unit 0 is the broadcast address on a serial line, which nobody answers: the cases
    // for "any unit" use 247, the highest unit address, there.
    std::string any_unit() const { return GetParam() == Transport::Tcp ? "0" : "247"; }

    std::uint16_t port = 0;
};

INSTANTIATE_TEST_SUITE_P(Transports, SlaveAgainstPymodbus, ::testing::Values(Transport::Tcp, Transport::Rtu),
                         [](const auto& info) { return info.param == Transport::Tcp ? "Tcp" : "Rtu"; });

TEST_P(SlaveAgainstPymodbus, ServesReadsWritesAndRefusalsWithTheirLogEntries) {
    ASSERT_TRUE(start(100));
    const std::string unit = any_unit();
    for (int a : {0, 1, 95, 96, 97, 98, 99})
        ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": )" + std::to_string(a) + R"(, "value": )" +
                                                      std::to_string(1000 + a) + "}"));

    const std::vector<PyCase> cases = {
        // Reads past the end give what exists; reads beyond it give nothing; never an exception.
        {R"({"op": "read", "at": 95, "count": 10})", R"({"fc": 3, "ids_match": true, "registers": [1095, 1096, 1097, 1098, 1099]})",
         {3, 95, 10, "Read holding regs 95..100 (5 words)"}},
        {R"({"op": "read", "at": 100, "count": 3})", R"({"fc": 3, "ids_match": true, "registers": []})",
         {3, 100, 3, "Read holding regs 100..100 (0 words)"}},
        {R"({"op": "read", "at": 150, "count": 1})", R"({"fc": 3, "ids_match": true, "registers": []})",
         {3, 150, 1, "Read holding regs 150..150 (0 words)"}},
        // Quantities the protocol does not allow are the codec's to refuse; the log stays quiet.
        {R"({"op": "read", "at": 0, "count": 0})", R"({"fc": 131, "ids_match": true, "exception": 3})", {}},
        {R"({"op": "read", "at": 0, "count": 126})", R"({"fc": 131, "ids_match": true, "exception": 3})", {}},
        {R"({"op": "write", "at": 0, "words": []})", R"({"fc": 144, "ids_match": true, "exception": 3})", {}},
        // Single writes in and out of range.
        {R"({"op": "write1", "at": 99, "value": 7})", R"({"fc": 6, "ids_match": true})",
         {6, 99, 1, "Write single reg 99 = 7"}},
        {R"({"op": "write1", "at": 100, "value": 7})", R"({"fc": 134, "ids_match": true, "exception": 2})",
         {6, 100, 1, "Write rejected: addr 100 out of range"}},
        {R"({"op": "write1", "at": 65535, "value": 7})", R"({"fc": 134, "ids_match": true, "exception": 2})",
         {6, 65535, 1, "Write rejected: addr 65535 out of range"}},
        // Multiple writes: all or nothing.
        {R"({"op": "write", "at": 95, "words": [1, 2, 3, 4, 5]})", R"({"fc": 16, "ids_match": true})",
         {16, 95, 5, "Write 5 regs at 95..100"}},
        {R"({"op": "write", "at": 95, "words": [9, 9, 9, 9, 9, 9]})", R"({"fc": 144, "ids_match": true, "exception": 2})",
         {16, 95, 6, "Write rejected: 95..101 out of range (max 100)"}},
        {R"({"op": "write", "at": 65535, "words": [9, 9]})", R"({"fc": 144, "ids_match": true, "exception": 2})",
         {16, 65535, 2, "Write rejected: 65535..65537 out of range (max 100)"}},
        {R"({"op": "read", "at": 94, "count": 6})", R"({"fc": 3, "ids_match": true, "registers": [0, 1, 2, 3, 4, 5]})",
         {3, 94, 6, "Read holding regs 94..100 (6 words)"}},
        // Coils, discrete inputs, input registers and the rest do not exist here.
        {R"({"op": "fc", "code": 1})", R"({"fc": 129, "ids_match": true, "exception": 1})", {}},
        {R"({"op": "fc", "code": 2})", R"({"fc": 130, "ids_match": true, "exception": 1})", {}},
        {R"({"op": "fc", "code": 4})", R"({"fc": 132, "ids_match": true, "exception": 1})", {}},
        {R"({"op": "fc", "code": 5})", R"({"fc": 133, "ids_match": true, "exception": 1})", {}},
        {R"({"op": "fc", "code": 15})", R"({"fc": 143, "ids_match": true, "exception": 1})", {}},
        {R"({"op": "fc", "code": 23})", R"({"fc": 151, "ids_match": true, "exception": 1})", {}},
        // Every unit identifier reaches the same table, whatever unit_id the slave was given.
        {R"({"op": "write1", "at": 2, "value": 22, "unit": )" + unit + "}", R"({"fc": 6, "ids_match": true})",
         {6, 2, 1, "Write single reg 2 = 22"}},
        {R"({"op": "read", "at": 0, "count": 3, "unit": )" + unit + "}",
         R"({"fc": 3, "ids_match": true, "registers": [1000, 1001, 22]})", {3, 0, 3, "Read holding regs 0..3 (3 words)"}},
        {R"({"op": "read", "at": 0, "count": 3, "unit": 1})", R"({"fc": 3, "ids_match": true, "registers": [1000, 1001, 22]})",
         {3, 0, 3, "Read holding regs 0..3 (3 words)"}},
        {R"({"op": "write", "at": 0, "words": [5, 6], "unit": 255})", R"({"fc": 16, "ids_match": true})",
         {16, 0, 2, "Write 2 regs at 0..2"}},
        {R"({"op": "read", "at": 0, "count": 3, "unit": 255})", R"({"fc": 3, "ids_match": true, "registers": [5, 6, 22]})",
         {3, 0, 3, "Read holding regs 0..3 (3 words)"}},
    };
    const auto since = unix_millis_now();
    expect_answers_and_log(h, cases, run(cases), since);

    // The masters' writes are in the table the commands read.
    auto words = h.cmd("slave_read_registers", R"({"start": 0, "count": 3})");
    ASSERT_TRUE(words) << words.error();
    EXPECT_EQ(*words, Json::parse("[5, 6, 22]"));
}

TEST_P(SlaveAgainstPymodbus, AStoreOfNoRegistersReadsEmptyAndRefusesEveryWrite) {
    ASSERT_TRUE(start(0));
    const std::vector<PyCase> cases = {
        {R"({"op": "read", "at": 0, "count": 1})", R"({"fc": 3, "ids_match": true, "registers": []})",
         {3, 0, 1, "Read holding regs 0..0 (0 words)"}},
        {R"({"op": "read", "at": 7, "count": 125})", R"({"fc": 3, "ids_match": true, "registers": []})",
         {3, 7, 125, "Read holding regs 7..7 (0 words)"}},
        {R"({"op": "write1", "at": 0, "value": 1})", R"({"fc": 134, "ids_match": true, "exception": 2})",
         {6, 0, 1, "Write rejected: addr 0 out of range"}},
        {R"({"op": "write", "at": 0, "words": [1]})", R"({"fc": 144, "ids_match": true, "exception": 2})",
         {16, 0, 1, "Write rejected: 0..1 out of range (max 0)"}},
    };
    const auto since = unix_millis_now();
    expect_answers_and_log(h, cases, run(cases), since);

    EXPECT_EQ(*h.cmd("slave_read_registers", R"({"start": 0, "count": 10})"), Json::array());
    auto w = h.cmd("slave_write_register", R"({"address": 0, "value": 1})");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "Address 0 out of range");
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
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 1, "value": 4660})"));

    const std::vector<MbpollCase> cases = {
        {"-a 1 -t 4 -r 0 -c 2", "", 0, "[1]: \t4660", {3, 0, 2, "Read holding regs 0..2 (2 words)"}},
        {"-a 0 -t 4 -r 0 -c 2", "", 0, "[1]: \t4660", {3, 0, 2, "Read holding regs 0..2 (2 words)"}},
        {"-a 255 -t 4 -r 0 -c 2", "", 0, "[1]: \t4660", {3, 0, 2, "Read holding regs 0..2 (2 words)"}},
        // libmodbus rejects the short answer of a read past the end; the slave logs what it sent.
        {"-a 1 -t 4 -r 95 -c 10", "", 1, "Read output (holding) register failed: Invalid data",
         {3, 95, 10, "Read holding regs 95..100 (5 words)"}},
        {"-a 1 -t 4 -r 99", "4321", 0, "Written 1 references.", {6, 99, 1, "Write single reg 99 = 4321"}},
        {"-a 1 -t 4 -r 100", "4321", 1, "Write output (holding) register failed: Illegal data address",
         {6, 100, 1, "Write rejected: addr 100 out of range"}},
        {"-a 1 -t 4 -r 95", "1 2 3 4 5", 0, "Written 5 references.", {16, 95, 5, "Write 5 regs at 95..100"}},
        {"-a 1 -t 4 -r 95", "9 9 9 9 9 9", 1, "Write output (holding) register failed: Illegal data address",
         {16, 95, 6, "Write rejected: 95..101 out of range (max 100)"}},
        {"-a 1 -t 4 -r 95 -c 5", "", 0, "[99]: \t5", {3, 95, 5, "Read holding regs 95..100 (5 words)"}},
        {"-a 1 -t 3 -r 0 -c 2", "", 1, "Read input register failed: Illegal function", {}},
        {"-a 1 -t 0 -r 0 -c 2", "", 1, "Read discrete output (coil) failed: Illegal function", {}},
        {"-a 1 -t 1 -r 0 -c 2", "", 1, "Read discrete input failed: Illegal function", {}},
        {"-a 1 -t 0 -r 0", "1", 1, "Write discrete output (coil) failed: Illegal function", {}},
        {"-a 1 -t 0 -r 0", "1 0 1", 1, "Write discrete output (coil) failed: Illegal function", {}},
        // Entries keep request order, so once this one is in, a stray one would show.
        {"-a 1 -t 4 -r 1 -c 1", "", 0, "[1]: \t4660", {3, 1, 1, "Read holding regs 1..2 (1 words)"}},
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
