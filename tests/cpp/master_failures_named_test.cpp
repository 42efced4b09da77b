// What a master session tells about every request through the command layer: each
// exception, time-out and transport error is its own RX traffic entry naming it, every
// entry carries its bytes as they went over the wire, and "master_stats" counts what
// happened with response times that agree with those this test measures itself.
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/fault_device.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::call;
using test::Fault;
using Clock = std::chrono::steady_clock;

// "00 01 0B" back into bytes.
std::vector<int> bytes_of(const Json& frame) {
    // Extraction splits on whitespace and each piece is parsed in base 16, so "00 01 0B" gives {0,
    // 1, 11}. An empty frame gives an empty vector, which is why callers assert the size before
    // indexing.
    std::istringstream in(frame.get<std::string>());
    std::vector<int> out;
    std::string pair;
    while (in >> pair) out.push_back(std::stoi(pair, nullptr, 16));
    return out;
}
// High byte first, as Modbus sends it: 0x0B, 0xB7 gives 2999. There is no bounds check, so at + 1
// must lie inside b.
int u16(const std::vector<int>& b, std::size_t at) { return b[at] << 8 | b[at + 1]; }

// Every test gets a fresh fixture, so counters and traffic positions start from nothing. The
// dispatcher is built from pool, state and sink and must stay declared after them, since members
// are constructed in declaration order and destroyed in reverse.
struct WireRecords : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{2};
    AppState state;
    Dispatcher d{pool, state, sink};
    test::FaultDevice device;

    // The extra settings are spliced in right behind the port, so a non-empty string must begin
    // with its own comma. A failed ASSERT here leaves only this helper; the test itself runs on.
    void connect(const std::string& extra = "") {
        auto r = call(d, "connect", R"({"config": {"ip": "127.0.0.1", "port": )" + std::to_string(device.port()) +
                                        extra + "}}");
        ASSERT_TRUE(r.ok()) << r.error();
    }
    std::vector<Json> traffic(std::size_t n) { return test::wait_for_events(sink, "traffic-log", n); }
    // The RX entries that name a failure.
    std::vector<Json> failures(std::size_t n) {
        // n counts from the start of the test, not from the previous call, because the sink keeps
        // earlier entries. Requests and good answers have an empty text and are filtered out.
        return test::wait_for_events(sink, "traffic-log", n, 5s,
                                     [](const Json& e) { return !e["text"].get<std::string>().empty(); });
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A refused command
    // gives a null Json, so the comparisons that follow fail too.
    Json stats(bool reset = false) {
        auto r = call(d, "master_stats", reset ? R"({"reset": true})" : "{}");
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? *r : Json();
    }
};

// 18 float32 from 2999 to 3034: one request of 36 registers.
const std::string kEighteenFloats = [] {
    std::string tags;
    // A float32 fills two registers, hence the step of 2: the last tag (i = 17) starts at 3033 and
    // ends at 3034, leaving no gap that would split the read.
    for (int i = 0; i < 18; ++i)
        tags += (i ? "," : "") + std::string(R"({"name": "F)") + std::to_string(i) + R"(", "address": )" +
                std::to_string(2999 + 2 * i) + R"(, "type": "float32"})";
    return R"({"tags": [)" + tags + "]}";
}();

const char* const kFloatAt4999 = R"({"tags": [{"name": "F", "address": 4999, "type": "float32"}]})";

TEST_F(WireRecords, ExceptionsAreNamedByCodeAndMeaningAndCountedByCode) {
    connect(R"(, "unit_id": 1)");
    struct Case {
        std::uint8_t code;
        const char* line;
    };
    const Case cases[] = {
        {0x01, "Exception 01 Illegal Function: FC3 at 4999, 2 registers, unit 1"},
        {0x02, "Exception 02 Illegal Data Address: FC3 at 4999, 2 registers, unit 1"},
        {0x03, "Exception 03 Illegal Data Value: FC3 at 4999, 2 registers, unit 1"},
        {0x04, "Exception 04 Server Device Failure: FC3 at 4999, 2 registers, unit 1"},
        {0x0B, "Exception 0B Gateway Target Device Failed to Respond: FC3 at 4999, 2 registers, unit 1"},
    };
    // Grows with each case, since failures() is cumulative: the third case waits for three entries
    // and looks at the last.
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        device.script({Fault::exception(c.code)});
        auto r = call(d, "read_tags", kFloatAt4999);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), std::string("Read failed: ") + c.line);
        auto got = failures(++n);
        ASSERT_EQ(got.size(), n);
        const Json& e = got.back();
        EXPECT_EQ(e["direction"], "RX");
        EXPECT_EQ(e["outcome"], "exception");
        EXPECT_EQ(e["function_code"], 3);
        EXPECT_EQ(e["address"], 4999);
        EXPECT_EQ(e["text"], c.line);
        // The exception answer as it came: the header, unit 1, 0x83 and the code.
        const auto frame = bytes_of(e["frame"]);
        // Seven header bytes, the function and the code. This has to stop the test before the
        // indexing below. The length field of 3 counts the unit, the function and the code, and
        // 0x83 is function 3 with the top bit set.
        ASSERT_EQ(frame.size(), 9u) << e["frame"];
        EXPECT_EQ(u16(frame, 0), e["transaction_id"]);
        EXPECT_EQ(std::vector<int>(frame.begin() + 2, frame.end()), (std::vector<int>{0, 0, 0, 3, 1, 0x83, c.code}));
        EXPECT_GT(e["response_us"], 0);
    }
    const Json s = stats();
    EXPECT_EQ(s["requests"], 5);
    EXPECT_EQ(s["responses"], 5) << "an exception is an answer";
    EXPECT_EQ(s["exceptions"], Json::parse(R"({"01": 1, "02": 1, "03": 1, "04": 1, "0B": 1})"));
    EXPECT_EQ(s["timeouts"], 0);
}

TEST_F(WireRecords, TimeoutsAndTransportErrorsAreEntriesAndRetriesAreCounted) {
    connect(R"(, "timeout_ms": 80, "retries": 1, "auto_reconnect": false)");
    // One retry means two attempts, so two late answers are scripted. Each is held for 3 s, far
    // beyond the 80 ms limit, so neither can arrive in time.
    device.script({Fault::late(3s), Fault::late(3s)});
    auto r = call(d, "read_tags", kEighteenFloats);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Read failed: No answer within 80 ms: FC3 at 2999, 36 registers");
    auto rows = traffic(4);
    ASSERT_EQ(rows.size(), 4u);
    // The rows come in pairs, a request followed by its time-out, so the step of 2 visits both
    // attempts.
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        EXPECT_EQ(rows[i]["outcome"], "request");
        EXPECT_EQ(rows[i + 1]["outcome"], "timeout");
        EXPECT_EQ(rows[i + 1]["data"], "No answer within 80 ms");
        EXPECT_EQ(rows[i + 1]["text"], "No answer within 80 ms: FC3 at 2999, 36 registers");
        EXPECT_EQ(rows[i + 1]["frame"], "");
        EXPECT_EQ(rows[i + 1]["response_us"], 0);
    }
    EXPECT_NE(rows[0]["transaction_id"], rows[2]["transaction_id"]) << "a retry is a new request";
    Json s = stats();
    EXPECT_EQ(s["requests"], 2);
    EXPECT_EQ(s["retries"], 1);
    EXPECT_EQ(s["timeouts"], 2);
    EXPECT_EQ(s["responses"], 0);
    // Time-outs add no sample to the response times, so with no answer at all every figure stays
    // 0.
    EXPECT_EQ(s["response_us"], Json::parse(R"({"min":0,"mean":0,"max":0,"p50":0,"p95":0,"p99":0})"));

    // The device closes the connection instead of answering a coil read.
    device.script({Fault::close()});
    r = call(d, "read_tags", R"({"tags": [{"name": "C", "address": 7, "register_area": "coil"}]})");
    ASSERT_FALSE(r.ok());
    // The two time-outs above are still in the sink, so the closed connection is the third
    // failure, at index 2.
    auto named = failures(3);
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[2]["outcome"], "error");
    const std::string text = named[2]["text"];
    EXPECT_EQ(r.error(), "Read failed: " + text);
    // The wording of a transport error isn't pinned; only its make-up is: the entry's data
    // followed by the request it belongs to.
    EXPECT_EQ(text, named[2]["data"].get<std::string>() + ": FC1 at 7, 1 coil");
    EXPECT_EQ(stats()["errors"], 1);
}

TEST_F(WireRecords, FramesAreTheBytesThatCrossedTheWire) {
    connect(R"(, "unit_id": 7)");
    ASSERT_TRUE(call(d, "read_tags", kEighteenFloats).ok());
    auto rows = traffic(2);
    ASSERT_EQ(rows.size(), 2u);
    const auto seen = device.requests();
    ASSERT_EQ(seen.size(), 1u);
    const Json& tx = rows[0];
    const Json& rx = rows[1];
    EXPECT_EQ(tx["outcome"], "request");
    EXPECT_EQ(rx["outcome"], "answer");
    for (const Json* e : {&tx, &rx}) {
        EXPECT_EQ((*e)["medium"], "tcp");
        EXPECT_EQ((*e)["unit_id"], 7);
        EXPECT_EQ((*e)["transaction_id"], seen[0].transaction_id);
        EXPECT_EQ((*e)["text"], "");
    }
    // The request decodes to what the device received.
    const auto req = bytes_of(tx["frame"]);
    ASSERT_EQ(req.size(), 12u) << tx["frame"];
    EXPECT_EQ(u16(req, 0), seen[0].transaction_id);
    EXPECT_EQ(u16(req, 2), 0);
    // The length field counts what follows it: unit, function, two address bytes and two quantity
    // bytes, 6 in all. With the 6 bytes up to there the frame has 12.
    EXPECT_EQ(u16(req, 4), 6);
    EXPECT_EQ(req[6], seen[0].unit_id);
    EXPECT_EQ(req[7], seen[0].function);
    EXPECT_EQ(u16(req, 8), seen[0].start);
    EXPECT_EQ(u16(req, 10), seen[0].quantity);
    EXPECT_EQ(seen[0].start, 2999);
    EXPECT_EQ(seen[0].quantity, 36);
    EXPECT_EQ(tx["response_us"], 0);
    // The answer: its header, then 72 bytes holding registers 2999 to 3034 (register a holds a).
    const auto ans = bytes_of(rx["frame"]);
    ASSERT_EQ(ans.size(), 9u + 72u);
    EXPECT_EQ(u16(ans, 0), seen[0].transaction_id);
    // Unit, function and byte count, then two bytes for each of 36 registers: 75. The 9 bytes
    // before the data are the 7-byte header, the function and the byte count.
    EXPECT_EQ(u16(ans, 4), 3 + 72);
    EXPECT_EQ(ans[6], 7);
    EXPECT_EQ(ans[7], 3);
    EXPECT_EQ(ans[8], 72);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(u16(ans, 9 + 2 * i), 2999 + i);
    EXPECT_GT(rx["response_us"], 0);
}

TEST_F(WireRecords, StatisticsAgreeWithTheTimesMeasuredHere) {
    auto none = call(d, "master_stats", "{}");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Not connected");

    connect();
    // Answers held back by known delays: each wire time lies between its delay and the
    // whole call that carried it.
    const std::vector<std::chrono::milliseconds> delays{20ms, 40ms, 60ms, 80ms, 100ms};
    std::vector<Fault> late;
    for (auto delay : delays) late.push_back(Fault::late(delay));
    device.script(late);
    std::vector<std::uint64_t> call_us;
    for (std::size_t i = 0; i < delays.size(); ++i) {
        // The clock starts before the command and stops after its result, so each measured time is
        // an upper bound for the wire time inside it.
        const auto start = Clock::now();
        ASSERT_TRUE(call(d, "read_tags", R"({"tags": [{"name": "W", "address": 0}]})").ok());
        call_us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    }
    const Json s = stats();
    EXPECT_EQ(s["requests"], 5);
    EXPECT_EQ(s["responses"], 5);
    const Json& t = s["response_us"];
    EXPECT_GE(t["min"], 20000);
    // The minimum can't exceed the first answer's wire time, which in turn can't exceed the first
    // call.
    EXPECT_LE(t["min"], call_us[0]);
    EXPECT_GE(t["max"], 100000);
    EXPECT_LE(t["max"], *std::max_element(call_us.begin(), call_us.end()));
    // The percentile may be off by a few percent, so the bound is 58200 rather than 60000
    // microseconds.
    EXPECT_GE(t["p50"], 60000 * 97 / 100) << "the third of five is the median";
    // The first three answers each took no longer than their calls, so the third smallest time
    // can't exceed the longest of those calls; 4 percent is allowed on top.
    EXPECT_LE(t["p50"], *std::max_element(call_us.begin(), call_us.begin() + 3) * 104 / 100);
    for (const char* p : {"mean", "p50", "p95", "p99"}) {
        EXPECT_GE(t[p], t["min"]) << p;
        EXPECT_LE(t[p], t["max"]) << p;
    }
    // The traffic shows the same times.
    std::vector<std::uint64_t> rx_us;
    // Five reads leave ten entries, a request and an answer each; only answers carry a time.
    for (auto& e : traffic(10))
        if (e["outcome"] == "answer") rx_us.push_back(e["response_us"]);
    ASSERT_EQ(rx_us.size(), 5u);
    // Unlike the percentiles, minimum and maximum must match the logged times exactly.
    EXPECT_EQ(t["min"], *std::min_element(rx_us.begin(), rx_us.end()));
    EXPECT_EQ(t["max"], *std::max_element(rx_us.begin(), rx_us.end()));

    // A reset answers the counts so far, then counting starts again.
    EXPECT_EQ(stats(true)["requests"], 5);
    const Json fresh = stats();
    EXPECT_EQ(fresh["requests"], 0);
    EXPECT_EQ(fresh["response_us"]["max"], 0);
    ASSERT_TRUE(call(d, "read_tags", R"({"tags": [{"name": "W", "address": 0}]})").ok());
    // One, not six: the session stays connected across the reset and only the counts start over.
    EXPECT_EQ(stats()["responses"], 1);
}

}  // namespace
}  // namespace qv
