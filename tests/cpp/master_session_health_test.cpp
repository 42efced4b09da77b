// The master session's health through the command layer: time-out and retries as the
// config sets them, a silent device costing one time-out per poll, a disconnect that
// does not wait behind it, lost versus slow, and the reconnect after the device comes
// back, each change reported as a "connection-state" event.
#include <thread>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/fault_device.hpp"
#include "support/pymodbus_slave.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::call;
using test::Fault;
using test::start_call;
using Clock = std::chrono::steady_clock;

std::string connect_args(std::uint16_t port, const std::string& extra = "") {
    return R"({"config": {"ip": "127.0.0.1", "port": )" + std::to_string(port) + extra + "}}";
}

// Two holding registers far apart: two requests per poll.
const char* const kTwoGroups = R"({"tags": [{"name": "A", "address": 0}, {"name": "B", "address": 1000}]})";
const char* const kReadWord0 = R"({"tags": [{"name": "W", "address": 0}]})";

struct SessionHealth : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{4};
    AppState state;
    Dispatcher d{pool, state, sink};

    std::vector<Json> events_named(std::string_view name) {
        std::vector<Json> out;
        for (auto& [n, payload] : sink.events())
            if (n == name) out.push_back(payload);
        return out;
    }
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (const auto& e : events_named("connection-state")) out.push_back(e["state"].get<std::string>());
        return out;
    }
    // Waits until a "connection-state" event with this state has come; its payload.
    std::optional<Json> wait_for_state(const std::string& wanted, std::size_t nth = 1,
                                       std::chrono::milliseconds limit = 10s) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            std::size_t seen = 0;
            for (const auto& e : events_named("connection-state"))
                if (e["state"] == wanted && ++seen == nth) return e;
            if (Clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }
    // One poll as the page makes it; a read that nothing answered fails, naming why.
    void poll() {
        auto r = call(d, "read_tags", kReadWord0);
        if (!r.ok()) {
            EXPECT_EQ(r.error().rfind("Read failed: ", 0), 0u) << r.error();
        }
    }
    std::size_t tx_count() {
        std::size_t n = 0;
        for (const auto& e : events_named("traffic-log"))
            if (e["direction"] == "TX") ++n;
        return n;
    }
};

TEST_F(SessionHealth, ConnectAndDisconnectAreReported) {
    test::FaultDevice device;
    ASSERT_TRUE(call(d, "connect", connect_args(device.port())).ok());
    ASSERT_TRUE(call(d, "disconnect", "{}").ok());
    const auto events = events_named("connection-state");
    ASSERT_EQ(events.size(), 3u);
    const std::string peer = "127.0.0.1:" + std::to_string(device.port());
    EXPECT_EQ(events[0], (Json{{"state", "connecting"}, {"detail", "Connecting to " + peer}}));
    EXPECT_EQ(events[1], (Json{{"state", "connected"}, {"detail", "Connected to " + peer}}));
    EXPECT_EQ(events[2], (Json{{"state", "disconnected"}, {"detail", "Disconnected"}}));
}

TEST_F(SessionHealth, SilentDeviceCostsOneTimeoutPerPollAndRetriesAreSent) {
    test::FaultDevice device;
    struct Case {
        int retries;
        std::size_t requests;  // one group's request and its retries; the second group is not sent
    };
    for (const Case c : {Case{0, 1}, Case{2, 3}}) {
        SCOPED_TRACE("retries " + std::to_string(c.retries));
        const std::size_t before = device.requests().size();
        const std::size_t tx_before = tx_count();
        ASSERT_TRUE(call(d, "connect", connect_args(device.port(), R"(, "timeout_ms": 100, "retries": )" +
                                                                      std::to_string(c.retries)))
                        .ok());
        std::vector<Fault> silent(c.requests, Fault::late(10s));
        device.script(silent);
        const auto start = Clock::now();
        auto r = call(d, "read_tags", kTwoGroups);
        const auto took = Clock::now() - start;
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Read failed: No answer within 100 ms: FC3 at 0, 1 register");
        EXPECT_GE(took, 100ms * c.requests);
        EXPECT_LT(took, 100ms * c.requests + 3s) << "the second group waited out its own time-out";
        EXPECT_EQ(device.requests().size() - before, c.requests);
        for (std::size_t i = before; i < device.requests().size(); ++i) EXPECT_EQ(device.requests()[i].start, 0);
        ASSERT_TRUE(call(d, "disconnect", "{}").ok());
        EXPECT_EQ(tx_count() - tx_before, c.requests) << "each retry is in the traffic";
    }
}

TEST_F(SessionHealth, DisconnectDuringASilentReadAnswersAtOnce) {
    test::FaultDevice device;
    ASSERT_TRUE(call(d, "connect", connect_args(device.port())).ok());  // the 5 s default time-out
    device.script({Fault::late(20s)});
    auto read = start_call(d, "read_tags", kReadWord0);
    ASSERT_TRUE(device.wait_for_requests(1, 2s));
    const auto start = Clock::now();
    auto disconnect = start_call(d, "disconnect", "{}");
    ASSERT_EQ(disconnect.wait_for(2s), std::future_status::ready) << "the disconnect waited for the time-out";
    EXPECT_LT(Clock::now() - start, 1s);
    ASSERT_TRUE(disconnect.get().ok());
    ASSERT_EQ(read.wait_for(1s), std::future_status::ready);
    EXPECT_TRUE(device.wait_for_open(0, 2s));
    auto after = call(d, "read_tags", kReadWord0);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "Not connected");
}

TEST_F(SessionHealth, ConsecutiveTimeoutsMakeTheConnectionLostSingleOnesDoNot) {
    test::FaultDevice device;
    ASSERT_TRUE(call(d, "connect", connect_args(device.port(), R"(, "timeout_ms": 50, "auto_reconnect": false)")).ok());
    // Slow, not lost: two time-outs, an answer, two more.
    device.script({Fault::late(5s), Fault::late(5s), Fault::answer(), Fault::late(5s), Fault::late(5s)});
    for (int i = 0; i < 5; ++i) poll();
    EXPECT_EQ(states(), (std::vector<std::string>{"connecting", "connected"}));
    // The third in a row.
    device.script({Fault::late(5s)});
    poll();
    auto lost = wait_for_state("lost");
    ASSERT_TRUE(lost);
    EXPECT_EQ((*lost)["detail"], "Connection lost: no answer to 3 requests in a row");
    EXPECT_FALSE(lost->contains("retry_in_ms"));
    // Lost without auto-reconnect: nothing more goes to the device, and a write says why.
    const std::size_t sent = device.requests().size();
    auto w = call(d, "write_tag", R"({"tag": {"name": "W", "address": 0}, "value": 1})");
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), "Write failed: Connection lost: no answer to 3 requests in a row");
    EXPECT_EQ(device.requests().size(), sent);
}

TEST_F(SessionHealth, ClosedByTheDeviceIsLostAtOnce) {
    test::FaultDevice device;
    ASSERT_TRUE(call(d, "connect", connect_args(device.port(), R"(, "auto_reconnect": false)")).ok());
    device.script({Fault::close()});
    poll();
    auto lost = wait_for_state("lost", 1, 3s);
    ASSERT_TRUE(lost);
    EXPECT_EQ((*lost)["detail"].get<std::string>().rfind("Connection lost: ", 0), 0u) << *lost;
}

// A real slave (pymodbus) killed and started again on the same port: the session notices,
// tries again after 1 s, 2 s ..., and the same poll reads again once the slave is back.
TEST_F(SessionHealth, KilledSlaveRestartedOnTheSamePortIsReconnected) {
    const std::string plan = R"({"holding": [{"at": 0, "words": [4242]}]})";
    auto slave = std::make_unique<test::PymodbusSlave>(plan);
    ASSERT_TRUE(slave->ready());
    const std::uint16_t port = slave->port();
    ASSERT_TRUE(call(d, "connect", connect_args(port, R"(, "timeout_ms": 500)")).ok());
    const Json answered = Json::parse(R"([{"Float64": 4242.0}])");
    ASSERT_EQ(*call(d, "read_tags", kReadWord0), answered);

    slave->kill();
    slave.reset();
    // Polls keep coming, as the page's do; they fail fast while the device is away.
    std::optional<Json> lost;
    for (int i = 0; i < 40 && !lost; ++i) {
        poll();
        lost = wait_for_state("lost", 1, 50ms);
    }
    ASSERT_TRUE(lost) << "the session did not notice the slave had gone";
    EXPECT_EQ((*lost)["retry_in_ms"], 1000);
    // The first tries find nothing listening.
    std::optional<Json> failed_try;
    for (int i = 0; i < 60 && !failed_try; ++i) {
        poll();
        failed_try = wait_for_state("lost", 2, 50ms);
    }
    ASSERT_TRUE(failed_try);
    EXPECT_EQ((*failed_try)["retry_in_ms"], 2000);
    EXPECT_NE((*failed_try)["detail"].get<std::string>().find("Reconnect attempt 1 failed"), std::string::npos)
        << *failed_try;

    test::PymodbusSlave again(plan, port);
    ASSERT_TRUE(again.ready());
    const auto back = Clock::now();
    bool read_again = false;
    while (!read_again && Clock::now() - back < 35s) {
        auto r = call(d, "read_tags", kReadWord0);
        read_again = r.ok() && *r == answered;
        if (!read_again) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(read_again) << "no read came back within the back-off";
    EXPECT_LT(Clock::now() - back, 5s) << "the wait exceeded the back-off of the third try";
    auto reconnected = wait_for_state("connected", 2, 1s);
    ASSERT_TRUE(reconnected);
    EXPECT_EQ((*reconnected)["detail"].get<std::string>().rfind("Reconnected to 127.0.0.1:" + std::to_string(port), 0),
              0u);
    auto sequence = states();
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "reconnecting"),
              std::count(sequence.begin(), sequence.end(), "lost")) << "each try has its outcome";
    auto stats = call(d, "master_stats", "{}");
    ASSERT_TRUE(stats.ok()) << stats.error();
    EXPECT_EQ((*stats)["reconnects"], 1);
    ASSERT_TRUE(call(d, "disconnect", "{}").ok());
}

}  // namespace
}  // namespace qv
