// A master session over RTU as the page opens it ("connect_rtu" with its settings),
// against pymodbus's serial server on the other end of a socat pair: the write function
// with the fallback to function 6, frames with their CRC, and a silent unit that times
// out, is retried, makes the line lost and is opened again.
#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/pymodbus_rtu_slave.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::call;

struct RtuSession : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{2};
    AppState state;
    Dispatcher d{pool, state, sink};
    // Unit 1 only; function 16 refused with exception 01.
    test::PymodbusRtuSlave slave{R"({"unit": 1, "refuse": [16], "holding": [{"at": 0, "words": [4242]}]})"};

    void connect(int unit, const std::string& settings) {
        ASSERT_TRUE(slave.ready());
        auto r = call(d, "connect_rtu", R"({"serial_config": {"port_name": ")" + slave.port() +
                                            R"("}, "unit_id": )" + std::to_string(unit) + R"(, "settings": )" +
                                            settings + "}");
        ASSERT_TRUE(r.ok()) << r.error();
    }
};

TEST_F(RtuSession, AOneRegisterWriteFallsBackToFunction6AndFramesCarryTheCrc) {
    connect(1, R"({"write_function": "multiple"})");
    ASSERT_TRUE(call(d, "write_tag", R"({"tag": {"name": "W", "address": 20}, "value": 258})").ok());
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{20, {258}}));
    auto rows = test::wait_for_events(sink, "traffic-log", 4);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["function_code"], 16);
    EXPECT_EQ(rows[1]["outcome"], "exception");
    EXPECT_EQ(rows[1]["text"], "Exception 01 Illegal Function: FC16 at 20, 1 register, unit 1");
    EXPECT_EQ(rows[2]["function_code"], 6);
    EXPECT_EQ(rows[3]["outcome"], "answer");
    EXPECT_EQ(rows[3]["data"], "confirmed");
    for (const Json& e : rows) {
        EXPECT_EQ(e["medium"], "rtu");
        EXPECT_EQ(e["transaction_id"], 0);
        EXPECT_EQ(e["unit_id"], 1);
    }
    // Unit, function, address 20, value 258 and two CRC bytes.
    const std::string sent = rows[2]["frame"];
    ASSERT_EQ(sent.size(), 8u * 3 - 1) << sent;
    EXPECT_EQ(sent.substr(0, 17), "01 06 00 14 01 02");
    // The exception answer: unit, 0x90, code 01, CRC.
    EXPECT_EQ(rows[1]["frame"].get<std::string>().substr(0, 8), "01 90 01");
    // From then on straight to 6; the slave's echo of it is byte for byte the request, so
    // both ends computed the same CRC.
    ASSERT_TRUE(call(d, "write_tag", R"({"tag": {"name": "W", "address": 21}, "value": 3})").ok());
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{21, {3}}));
    auto stats = call(d, "master_stats", "{}");
    ASSERT_TRUE(stats.ok()) << stats.error();
    EXPECT_EQ((*stats)["requests"], 3);
    EXPECT_EQ((*stats)["responses"], 3);
    EXPECT_EQ((*stats)["exceptions"], Json::parse(R"({"01": 1})"));
    auto read = call(d, "read_tags", R"({"tags": [{"name": "R", "address": 0}]})");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, Json::parse(R"([{"Float64": 4242.0}])"));
    rows = test::wait_for_events(sink, "traffic-log", 8);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[6]["frame"].get<std::string>().substr(0, 17), "01 03 00 00 00 01");
    EXPECT_EQ(rows[7]["frame"].get<std::string>().substr(0, 14), "01 03 02 10 92");
    EXPECT_GT(rows[7]["response_us"], 0);
}

TEST_F(RtuSession, ASilentUnitTimesOutIsRetriedAndTheLineIsOpenedAgain) {
    // Nobody answers unit 9 on this line.
    connect(9, R"({"timeout_ms": 100, "retries": 1, "lost_after_timeouts": 1})");
    auto r = call(d, "read_tags", R"({"tags": [{"name": "R", "address": 0}]})");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Read failed: No answer within 100 ms: FC3 at 0, 1 register");
    auto stats = call(d, "master_stats", "{}");
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ((*stats)["requests"], 2);
    EXPECT_EQ((*stats)["retries"], 1);
    EXPECT_EQ((*stats)["timeouts"], 2);
    auto lost = test::wait_for_events(sink, "connection-state", 3);
    ASSERT_EQ(lost.size(), 3u);
    EXPECT_EQ(lost[2]["state"], "lost");
    EXPECT_EQ(lost[2]["retry_in_ms"], 1000);
    // The session's timer opens the port again after the pause, with nothing read meanwhile.
    auto seen = test::wait_for_events(sink, "connection-state", 5, 3s);
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[3]["state"], "reconnecting");
    EXPECT_EQ(seen[4]["state"], "connected") << seen[4];
    ASSERT_TRUE(call(d, "disconnect", "{}").ok());
}

}  // namespace
}  // namespace qv
