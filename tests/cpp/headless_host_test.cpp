// The headless host driven through real pipes, as scripts and benchmarks drive it.
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <modbus.h>
#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/free_port.hpp"
#include "support/pymodbus_slave.hpp"
#include "support/scan_helpers.hpp"

namespace qv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Sends the lines, closes stdin and collects every output line until the host exits.
struct Session {
    std::vector<json> replies;
    std::vector<json> events;
    std::optional<int> exit_code;
};

Session collect(test::ChildProcess& child) {
    Session s;
    while (auto line = child.read_line(20s)) {
        auto j = json::parse(*line, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << "not JSON: " << *line;
        if (j.contains("event"))
            s.events.push_back(j);
        else
            s.replies.push_back(j);
    }
    s.exit_code = child.wait(10s);
    return s;
}

Session run_headless(const std::vector<std::string>& lines) {
    test::ChildProcess child({QV_HEADLESS_BIN});
    EXPECT_TRUE(child.started());
    for (const auto& l : lines) child.write(l + "\n");
    child.close_stdin();
    return collect(child);
}

TEST(HeadlessHost, AnswersEveryLineByIdAndExitsCleanlyAtEndOfInput) {
    auto s = run_headless({
        R"({"id": 1, "cmd": "list_usb_devices", "args": {}})",
        R"({"id": "two", "cmd": "connect", "args": {}})",
        // Duplicate keys reach the record reader as written.
        R"({"id": 3, "cmd": "connect", "args": {"config": {"ip": "127.0.0.1", "ip": "127.0.0.2"}}})",
        "",
        R"(not json at all)",
        R"({"id": 5})",
        R"({"id": 6, "cmd": "slave_read_registers", "args": {"start": 1.5, "count": 1}})",
    });
    ASSERT_EQ(s.exit_code, 0);

    std::map<std::string, json> by_id;
    for (const auto& r : s.replies) by_id[r["id"].dump()] = r;
    ASSERT_EQ(s.replies.size(), 6u);

    EXPECT_EQ(by_id["1"]["err"], "Command list_usb_devices not found");
    EXPECT_EQ(by_id["\"two\""]["err"],
              "invalid args `config` for command `connect`: command connect missing required key config");
    EXPECT_EQ(by_id["3"]["err"], "invalid args `config` for command `connect`: duplicate field `ip`");
    EXPECT_EQ(by_id["5"]["err"], "invalid request: \"cmd\" must be a string");
    EXPECT_EQ(by_id["6"]["err"],
              "invalid args `start` for command `slave_read_registers`: invalid type: floating point `1.5`, "
              "expected u16");
    ASSERT_TRUE(by_id.count("null"));
    EXPECT_TRUE(by_id["null"]["err"].get<std::string>().starts_with("invalid request: "));
    for (const auto& r : s.replies) EXPECT_EQ(r.size(), 2u) << r.dump();
}

// However the requests arrive, each is answered whole, the last one also without its
// newline: through a pipe; from a file, which can only be read, never waited on; and over
// one socket that carries both directions, so that the reader's non-blocking mode holds
// for the output too, and a reply larger than every buffer on the way must wait for room
// instead of being cut.
TEST(HeadlessHost, AnswersWholeRepliesWhateverTheInputIs) {
    const std::string big_id(600 * 1024, 'x');
    const std::string input = R"({"id":")" + big_id + R"(","cmd":"nope"})" "\n" +
                              R"({"id":2,"cmd":"read_tags","args":{"tags":[]}})";
    test::TempDir dir;
    const std::string file = dir.path() + "/requests";
    std::ofstream(file) << input;

    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool feed;  // the input goes to the child's stdin
    };
    const Case cases[] = {
        {"pipe", {QV_HEADLESS_BIN}, true},
        {"file", {"/bin/sh", "-c", "exec \"$0\" < \"$1\"", QV_HEADLESS_BIN, file}, false},
        // socat runs the host on a socket pair, one socket as its stdin and stdout.
        {"one socket", {"socat", "-t", "30", "-", std::string("EXEC:") + QV_HEADLESS_BIN}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ChildProcess child(c.argv);
        ASSERT_TRUE(child.started());
        if (c.feed) child.write(input);
        child.close_stdin();
        auto s = collect(child);
        EXPECT_EQ(s.exit_code, 0);
        ASSERT_EQ(s.replies.size(), 2u);
        std::map<std::string, json> by_id;
        for (const auto& r : s.replies) by_id[r["id"].dump()] = r;
        ASSERT_EQ(by_id.count("\"" + big_id + "\""), 1u);
        EXPECT_EQ(by_id["\"" + big_id + "\""]["err"], "Command nope not found");
        EXPECT_EQ(by_id["2"]["err"], "Not connected");
    }
}

// A driver that writes all its requests before it reads a reply, with more than the
// pipes hold either way: while nobody reads the output, the host must still read and
// answer requests (the answers wait in the host), or both sides wait on each other.
TEST(HeadlessHost, KeepsReadingRequestsWhileNobodyReadsItsOutput) {
    const std::string pad(400, 'p');
    const int n = 3000;  // about 1.2 MB each way
    std::string input;
    for (int i = 0; i < n; ++i) input += R"({"id":")" + pad + std::to_string(i) + R"(","cmd":"nope"})" "\n";

    test::ChildProcess child({QV_HEADLESS_BIN});
    ASSERT_TRUE(child.started());
    std::promise<void> written;
    auto done = written.get_future();
    std::thread writer([&] {
        child.write(input);
        written.set_value();
    });
    const bool finished = done.wait_for(60s) == std::future_status::ready;
    if (!finished) child.kill();  // the writer's pipe breaks and it returns
    writer.join();
    ASSERT_TRUE(finished) << "the host stopped reading requests while its output was full";
    child.close_stdin();
    auto s = collect(child);
    EXPECT_EQ(s.exit_code, 0);
    ASSERT_EQ(s.replies.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(s.replies[i]["id"], pad + std::to_string(i));
        EXPECT_EQ(s.replies[i]["err"], "Command nope not found");
    }
}

// A busy slave's records leave the host in batches; each must still be one whole event
// line, none lost, in the order the master's requests were served.
TEST(HeadlessHost, WritesEveryRecordOfABusySlaveAsOneWholeLineInOrder) {
    test::ChildProcess host({QV_HEADLESS_BIN});
    ASSERT_TRUE(host.started());
    const std::uint16_t port = test::free_tcp_port();
    host.write(R"({"id":1,"cmd":"slave_start","args":{"config":{"port":)" + std::to_string(port) +
               R"(,"unit_id":1,"register_count":1000,"bind_addr":"127.0.0.1"}}})" "\n");
    auto started = host.read_line(20s);
    ASSERT_TRUE(started && started->find("\"ok\"") != std::string::npos) << started.value_or("no reply");

    // libmodbus as the master, as fast as it goes: one read per address, 0 to 999.
    constexpr int reads = 1000;
    modbus_t* master = modbus_new_tcp("127.0.0.1", port);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(modbus_connect(master), 0) << modbus_strerror(errno);
    int answered = 0;
    for (std::uint16_t word = 0; answered < reads && modbus_read_registers(master, answered, 1, &word) == 1;)
        ++answered;
    modbus_close(master);
    modbus_free(master);
    ASSERT_EQ(answered, reads);

    int seen = 0;
    while (seen < reads) {
        auto line = host.read_line(20s);
        ASSERT_TRUE(line) << "only " << seen << " slave-log events came";
        auto j = json::parse(*line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "not one whole JSON line: " << *line;
        ASSERT_EQ(j.value("event", ""), "slave-log") << *line;
        EXPECT_EQ(j["payload"]["message"], fmt::format("Read holding registers {}..{}", seen, seen)) << *line;
        ++seen;
    }
    host.close_stdin();
    EXPECT_EQ(host.wait(10s), 0);
}

// A line past 16 MiB is refused once, as soon as it is that long, and never kept whole;
// the lines after it are read as usual. A number past a double's range is refused by
// name, with the request's id.
TEST(HeadlessHost, RefusesOverlongLinesAndOutOfRangeNumbersAndGoesOn) {
    const std::string huge = R"({"id":1,"cmd":"nope","args":{"pad":")" + std::string(40 * 1024 * 1024, 'x') + R"("}})";
    test::ChildProcess child({QV_HEADLESS_BIN});
    ASSERT_TRUE(child.started());
    std::thread writer([&] {
        child.write(huge + "\n");
        child.write(R"({"id":2,"cmd":"nope","args":{"x":1e309,"y":[-1e400]}})" "\n");
        child.write(R"({"id":3,"cmd":"nope"})" "\n");
        child.close_stdin();
    });
    auto s = collect(child);
    writer.join();
    EXPECT_EQ(s.exit_code, 0);
    ASSERT_EQ(s.replies.size(), 3u);
    EXPECT_EQ(s.replies[0]["id"], nullptr);
    EXPECT_EQ(s.replies[0]["err"], "invalid request: a line longer than 16 MiB is not read");
    EXPECT_EQ(s.replies[1]["id"], 2);
    EXPECT_EQ(s.replies[1]["err"], "invalid request: number overflow parsing '1e309'");
    EXPECT_EQ(s.replies[2]["id"], 3);
    EXPECT_EQ(s.replies[2]["err"], "Command nope not found");
}

// The reply to one request, the events before it passed over.
std::optional<json> ask(test::ChildProcess& host, int id, const std::string& cmd, const std::string& args) {
    host.write(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args) + "\n");
    while (auto line = host.read_line(20s)) {
        auto j = json::parse(*line, nullptr, false);
        if (!j.is_discarded() && !j.contains("event") && j.value("id", -1) == id) return j;
    }
    ADD_FAILURE() << "no reply to " << cmd;
    return std::nullopt;
}

// A read pymodbus answers with an exception: by default a failed call in the traffic
// entry's words; asked for failures, an answer holding the failure as a structure, also
// when another request of the read was answered.
TEST(HeadlessHost, ReadFailuresComeAsTextOrAsAStructureWhenAsked) {
    test::PymodbusSlave device(R"({"holding": [{"at": 0, "words": [7]}], "input": [{"at": 0, "words": [9]}], "refuse": [3]})");
    ASSERT_TRUE(device.ready());
    test::ChildProcess host({QV_HEADLESS_BIN});
    ASSERT_TRUE(host.started());
    auto connected = ask(host, 1, "connect",
                         R"({"config": {"ip": "127.0.0.1", "port": )" + std::to_string(device.port()) + "}}");
    ASSERT_TRUE(connected && connected->contains("ok")) << connected.value_or(json()).dump();

    const std::string holding = R"({"name": "H", "address": 4999, "register_area": "holding", "type": "uint16"})";
    const std::string input = R"({"name": "I", "address": 0, "register_area": "input", "type": "uint16"})";
    const json exception = json::parse(R"({"kind": "exception", "code": 1, "function": 3, "address": 4999, "count": 1,
        "unit_id": 1, "text": "Exception 01 Illegal Function: FC3 at 4999, 1 register, unit 1"})");

    auto plain = ask(host, 2, "read_tags", R"({"tags": [)" + holding + "]}");
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain)["err"], "Read failed: Exception 01 Illegal Function: FC3 at 4999, 1 register, unit 1");

    auto structured = ask(host, 3, "read_tags", R"({"tags": [)" + holding + R"(], "failures": true})");
    ASSERT_TRUE(structured);
    EXPECT_EQ((*structured)["ok"], json({{"readings", json::parse(R"([{"Float64": null}])")}, {"failure", exception}}));

    auto some = ask(host, 4, "read_tags", R"({"tags": [)" + holding + "," + input + R"(], "words": true, "failures": true})");
    ASSERT_TRUE(some);
    EXPECT_EQ((*some)["ok"]["readings"],
              json::parse(R"([{"value": {"Float64": null}, "words": []}, {"value": {"Float64": 9.0}, "words": [9]}])"));
    EXPECT_EQ((*some)["ok"]["failure"], exception);

    auto answered = ask(host, 5, "read_tags", R"({"tags": [)" + input + R"(], "failures": true})");
    ASSERT_TRUE(answered);
    EXPECT_EQ((*answered)["ok"], json::parse(R"({"readings": [{"Float64": 9.0}], "failure": null})"));

    auto gone = ask(host, 6, "disconnect", "{}");
    ASSERT_TRUE(gone && gone->contains("ok"));
    auto after = ask(host, 7, "read_tags", R"({"tags": [)" + input + R"(], "failures": true})");
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["err"], "Not connected");
    host.close_stdin();
    EXPECT_EQ(host.wait(10s), 0);
}

TEST(HeadlessHost, EmptyInputExitsAtOnce) {
    auto s = run_headless({});
    EXPECT_EQ(s.exit_code, 0);
    EXPECT_TRUE(s.replies.empty());
}

}  // namespace
}  // namespace qv
