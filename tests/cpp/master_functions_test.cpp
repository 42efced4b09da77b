// The master's commands for every other function, through the command layer against an
// independent slave (Debian's pymodbus 3.0): what each answers, the failures it names
// (an exception, an answer that does not fit), the limits refused before sending, and
// every request in the traffic log and the statistics. Wireshark's own dissector then
// reads the frames the log captured.
#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/pymodbus_slave.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::call;

// Holding 9-12 hold 900, 1, 2, 3; 4 holds 0x0012. FIFO reads (24) are refused.
const char* const kPlan = R"({"holding": [{"at": 4, "words": [18]}, {"at": 9, "words": [900, 1, 2, 3]}],
    "refuse": [24],
    "identity": {"VendorName": "Acme Meters", "ProductCode": "PM-9", "MajorMinorRevision": "2.1",
                 "VendorUrl": "http://acme.example", "ProductName": "Panel meter", "ModelName": "PM-9 Pro",
                 "UserApplicationName": "Meter app"}})";

struct MasterFunctions : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{4};
    AppState state;
    Dispatcher d{pool, state, sink};
    test::PymodbusSlave slave{kPlan};

    void SetUp() override {
        ASSERT_TRUE(slave.ready());
        auto c = call(d, "connect", R"({"config": {"ip": "127.0.0.1", "port": )" + std::to_string(slave.port()) + "}}");
        ASSERT_TRUE(c.ok()) << c.error();
    }
    void TearDown() override { call(d, "disconnect", "{}"); }

    Json ok(std::string_view name, std::string_view args) {
        auto r = call(d, name, args);
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }
    std::string failed(std::string_view name, std::string_view args) {
        auto r = call(d, name, args);
        EXPECT_FALSE(r.ok()) << name << " answered " << (r.ok() ? r->dump() : "");
        return r.ok() ? "" : r.error();
    }
    // The traffic entries once at least n have come (or after the limit).
    std::vector<Json> traffic(std::size_t n) {
        return test::wait_for_events(sink, "traffic-log", n, 5s);
    }
};

TEST_F(MasterFunctions, EachFunctionAnswersWhatTheDeviceHolds) {
    const Json id = ok("read_device_identification", R"({"code": 2})");
    EXPECT_EQ(id["objects"], Json({{"0", "Acme Meters"}, {"1", "PM-9"}, {"2", "2.1"}, {"3", "http://acme.example"},
                                   {"4", "Panel meter"}, {"5", "PM-9 Pro"}, {"6", "Meter app"}}));
    EXPECT_EQ(ok("read_device_identification", R"({"code": 4, "object_id": 5})")["objects"], Json({{"5", "PM-9 Pro"}}));

    const Json server = ok("report_server_id", "{}");
    EXPECT_NE(server["text"].get<std::string>().find("Acme Meters"), std::string::npos) << server.dump();
    EXPECT_EQ(server["run"], true) << server.dump();  // pymodbus sends its run indicator last

    // (0x12 AND 0xF2) OR (0x25 AND NOT 0xF2) = 0x17
    EXPECT_EQ(ok("mask_write_register", R"({"address": 4, "and_mask": 242, "or_mask": 37})"), Json({{"confirmed", true}}));
    auto written = slave.next_write();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (test::PymodbusSlave::Write{4, {0x17}}));

    EXPECT_EQ(ok("read_write_registers", R"({"read_address": 9, "read_count": 3, "write_address": 10, "values": [7, 8]})"),
              Json({{"values", {900, 7, 8}}}));

    EXPECT_EQ(ok("diagnostics", R"({"sub_function": 0, "data": [42295]})"),
              Json({{"sub_function", 0}, {"data", "A5 37"}, {"value", 42295}}));
    EXPECT_TRUE(ok("diagnostics", R"({"sub_function": 11})")["value"].is_number());
    EXPECT_TRUE(ok("read_exception_status", "{}")["status"].is_number());
    EXPECT_TRUE(ok("comm_event_counter", "{}").contains("event_count"));
    EXPECT_TRUE(ok("comm_event_log", "{}")["events"].is_array());
    EXPECT_EQ(ok("write_file_record", R"({"records": [{"file": 4, "record": 7, "values": [1711, 1214]}]})"),
              Json({{"confirmed", true}}));

    const Json raw = ok("raw_pdu", R"({"pdu": "03 00 09 00 02"})");
    EXPECT_EQ(raw["pdu"], "03 04 03 84 00 07") << raw.dump();
    EXPECT_EQ(ok("raw_pdu", R"({"pdu": "41 01"})")["exception"], "Exception 01 Illegal Function");
}

TEST_F(MasterFunctions, FailuresAreNamedAndLimitsRefusedUnsent) {
    // Every refusal happens before the wire: no traffic, no request counted.
    EXPECT_EQ(failed("read_write_registers", R"({"read_address": 0, "read_count": 126, "write_address": 0, "values": [1]})"),
              "Not sent: Read count 126 is outside 1-125");
    EXPECT_EQ(failed("read_file_record", R"({"records": [{"file": 0, "record": 0, "length": 1}]})"),
              "Not sent: Record group 1: file 0 does not exist (files are 1-65535)");
    EXPECT_EQ(failed("raw_pdu", R"({"pdu": "03 0"})"), "Not sent: The last byte has one hex digit; write two");
    EXPECT_EQ(failed("read_device_identification", R"({"code": 5})"),
              "Not sent: read code 5 is not 1 (basic), 2 (regular), 3 (extended) or 4 (one object)");
    EXPECT_EQ(ok("master_stats", "{}")["requests"], 0);

    EXPECT_EQ(failed("read_fifo_queue", R"({"address": 1})"), "Exception 01 Illegal Function: FC24, unit 1");
    // pymodbus 3.0 answers a file record read with no record groups at all.
    EXPECT_EQ(failed("read_file_record", R"({"records": [{"file": 1, "record": 2, "length": 3}]})"),
              "Answer does not fit the request: Answer has 0 record groups, 1 were asked");

    const auto entries = traffic(4);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1]["outcome"], "exception");
    EXPECT_EQ(entries[3]["outcome"], "error");
    EXPECT_EQ(entries[3]["function_code"], 20);
    EXPECT_EQ(entries[3]["text"], "Answer does not fit the request: Answer has 0 record groups, 1 were asked");
    const Json stats = ok("master_stats", "{}");
    EXPECT_EQ(stats["requests"], 2);
    EXPECT_EQ(stats["exceptions"], Json({{"01", 1}}));
    EXPECT_EQ(stats["errors"], 1);
}

// The frames as the log captured them, wrapped in TCP by text2pcap and read by tshark:
// Wireshark's Modbus dissector finds each function and nothing malformed.
TEST_F(MasterFunctions, WiresharkReadsTheCapturedFrames) {
    ok("read_device_identification", R"({"code": 1})");
    ok("report_server_id", "{}");
    ok("mask_write_register", R"({"address": 4, "and_mask": 65535, "or_mask": 0})");
    ok("read_write_registers", R"({"read_address": 9, "read_count": 2, "write_address": 20, "values": [5]})");
    ok("diagnostics", R"({"sub_function": 0, "data": [258]})");  // pymodbus 3.0 takes one data word
    ok("read_exception_status", "{}");
    ok("comm_event_counter", "{}");
    ok("comm_event_log", "{}");
    ok("write_file_record", R"({"records": [{"file": 1, "record": 0, "values": [9]}]})");
    const auto entries = traffic(18);
    ASSERT_EQ(entries.size(), 18u);

    const std::string dir = ::testing::TempDir();
    const std::string text = dir + "/qv_functions.txt", pcap = dir + "/qv_functions.pcap";
    {
        std::ofstream out(text);
        for (const auto& e : entries) out << (e["direction"] == "TX" ? "I\n" : "O\n") << "0000 " << e["frame"].get<std::string>() << "\n";
    }
    ASSERT_EQ(std::system(("text2pcap -q -D -T 40000,502 " + text + " " + pcap).c_str()), 0);
    const std::string fields = dir + "/qv_functions.fields";
    ASSERT_EQ(std::system(("tshark -r " + pcap + " -T fields -E separator=, -e modbus.func_code -e _ws.malformed > " +
                           fields + " 2>/dev/null").c_str()),
              0);
    std::ifstream in(fields);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Function code, then nothing where a malformed packet would be named.
    const std::vector<std::string> expected = {"43,", "43,", "17,", "17,", "22,", "22,", "23,", "23,", "8,",
                                               "8,",  "7,",  "7,",  "11,", "11,", "12,", "12,", "21,", "21,"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace qv
