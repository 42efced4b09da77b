// The slave's log queue against a reader slower than the masters: the queue holds at
// most its bound, what it had to drop is counted and reported once, and the masters are
// served meanwhile as if nobody logged.
#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/slave_log_forwarder.hpp"
#include "modbus/server/started_slave.hpp"
#include "support/child_process.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(SlaveLogBound, AStalledReaderLosesRecordsNotMemoryAndHearsOfItOnce) {
    test::SlaveHarness h;
    // The reader takes the first record and then stalls until the masters are done.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> first{true};
    h.sink.on_entry = [&, released](const Json&) {
        if (first.exchange(false)) released.wait();
    };
    const auto port = h.start(10);
    ASSERT_NE(port, 0);

    constexpr int kRequests = 25'000;
    test::BlockingMaster m;
    ASSERT_TRUE(m.connect("127.0.0.1", port));
    for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(m.words(0, 1)) << "request " << i;
    // An independent master, while the reader still stalls: served at once.
    test::ChildProcess peer({"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/pymodbus_master.py",
                             std::to_string(port), R"([{"op": "read", "at": 0, "count": 2}])"});
    auto answer = peer.read_line(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(nlohmann::json::parse(*answer), nlohmann::json::parse(R"({"fc": 3, "ids_match": true, "registers": [0, 0]})"));
    EXPECT_EQ(peer.wait(5s), 0);
    release.set_value();

    // The first record, the bound's worth, then the report of the rest.
    const std::size_t kept = 1 + modbus::slave_log_limit;
    const std::uint64_t dropped = kRequests + 1 - kept;  // pymodbus's read is one more
    ASSERT_TRUE(h.wait_logs(kept + 1, 20s)) << h.sink.count();
    const auto messages = h.messages();
    EXPECT_EQ(messages[kept], commands::dropped_records_message(dropped));
    EXPECT_EQ(messages[kept], "Slave log: " + std::to_string(dropped / 1000) + "," +
                                  std::to_string(dropped % 1000 + 1000).substr(1) + " records dropped, the reader is too slow");
    for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(messages[i], "Read holding registers 0..0") << i;
    EXPECT_EQ(h.logs()[kept]["kind"], "error");

    // A new spell is reported on its own; a calm reader loses nothing.
    ASSERT_TRUE(m.words(0, 1));
    ASSERT_TRUE(h.wait_logs(kept + 2));
    EXPECT_EQ(h.messages().back(), "Read holding registers 0..0");
    ASSERT_TRUE(h.cmd("slave_stop"));
    ASSERT_TRUE(h.wait_message("Server stopped"));
    EXPECT_EQ(h.logs().size(), kept + 3);
}

}  // namespace
}  // namespace qv
