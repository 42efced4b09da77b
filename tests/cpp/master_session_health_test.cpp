// The master session's health through the command layer: time-out and retries as the
// config sets them, a silent device costing one time-out per poll, a disconnect that
// does not wait behind it, lost versus slow, and the reconnect after the device comes
// back, made by the session's own timer with its back-off capped, brought forward by
// "reconnect_now" and stopped by a disconnect; each change reported as a
// "connection-state" event.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "modbus/client/link_health.hpp"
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

// Listens on 127.0.0.1:port with a full accept queue and never accepts: a connection
// attempt to it waits for its time-out, as to a device that does not answer.
class StuckListener {
public:
    explicit StuckListener(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 0) != 0) return;
        // A queue of none holds one connection; the ones after it are left unanswered.
        for (int& f : fillers_) {
            f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        listening_ = true;
    }
    ~StuckListener() {
        for (int f : fillers_) ::close(f);
        ::close(listener_);
    }
    bool listening() const { return listening_; }

private:
    int listener_ = -1;
    int fillers_[2] = {-1, -1};
    bool listening_ = false;
};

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
    EXPECT_EQ(events[0], (Json{{"device", "default"}, {"state", "connecting"}, {"detail", "Connecting to " + peer}}));
    EXPECT_EQ(events[1], (Json{{"device", "default"}, {"state", "connected"}, {"detail", "Connected to " + peer}}));
    EXPECT_EQ(events[2], (Json{{"device", "default"}, {"state", "disconnected"}, {"detail", "Disconnected"}}));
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

TEST(ReconnectDelay, DoublesFromOneSecondUpToTheLongestPause) {
    struct Case {
        unsigned longest_s;
        std::vector<long> pauses_s;  // before tries 1, 2, 3 ...
    };
    for (const Case& c : {Case{10, {1, 2, 4, 8, 10, 10, 10}}, Case{1, {1, 1, 1}}, Case{3, {1, 2, 3, 3}},
                          Case{300, {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}}}) {
        SCOPED_TRACE("longest " + std::to_string(c.longest_s) + " s");
        std::vector<long> got;
        for (unsigned attempt = 1; attempt <= c.pauses_s.size(); ++attempt)
            got.push_back(modbus::reconnect_delay(attempt, std::chrono::seconds(c.longest_s)).count());
        EXPECT_EQ(got, c.pauses_s);
    }
    // Far past the last doubling nothing overflows into a short pause.
    EXPECT_EQ(modbus::reconnect_delay(1000, 300s), 300s);
}

const char* const kPlan4242 = R"({"holding": [{"at": 0, "words": [4242]}]})";
const Json kAnswered4242 = Json::parse(R"([{"Float64": 4242.0}])");

// Kills the slave and polls until the session has noticed: a killed device's connection
// is found closed by the next request. The "lost" payload.
std::optional<Json> kill_and_notice(SessionHealth& t, std::unique_ptr<test::PymodbusSlave>& slave) {
    const auto before = t.states();
    const auto nth = static_cast<std::size_t>(std::count(before.begin(), before.end(), "lost")) + 1;
    slave->kill();
    slave.reset();
    std::optional<Json> lost;
    for (int i = 0; i < 40 && !lost; ++i) {
        t.poll();
        lost = t.wait_for_state("lost", nth, 50ms);
    }
    return lost;
}

// Nothing reads while the device is away: every try is the timer's. The pauses double up
// to reconnect_max_s, each try comes when its pause runs out, and once the slave is back
// the session is connected again by the next try, with no read having asked for it.
TEST_F(SessionHealth, ReconnectsByItsOwnTimerWithTheBackOffCappedAndNoReadIssued) {
    auto slave = std::make_unique<test::PymodbusSlave>(kPlan4242);
    ASSERT_TRUE(slave->ready());
    const std::uint16_t port = slave->port();
    ASSERT_TRUE(call(d, "connect", connect_args(port, R"(, "timeout_ms": 500, "reconnect_max_s": 2)")).ok());
    ASSERT_EQ(*call(d, "read_tags", kReadWord0), kAnswered4242);
    auto lost = kill_and_notice(*this, slave);
    ASSERT_TRUE(lost) << "the session did not notice the slave had gone";
    const auto noticed = Clock::now();
    // The session's own count: traffic events may still be on their way to the sink.
    auto requests_sent = [&] {
        auto stats = call(d, "master_stats", "{}");
        return stats.ok() ? (*stats)["requests"].get<std::uint64_t>() : 0;
    };
    const std::uint64_t requests = requests_sent();

    // Tries 1, 2 and 3 fail: pauses of 1 s, then 2 s, then 2 s again (the cap).
    std::vector<std::uint64_t> pauses{(*lost)["retry_in_ms"].get<std::uint64_t>()};
    for (std::size_t n = 2; n <= 4; ++n) {
        auto failed = wait_for_state("lost", n, 6s);
        ASSERT_TRUE(failed) << "try " << n - 1 << " did not come";
        EXPECT_NE((*failed)["detail"].get<std::string>().find("Reconnect attempt " + std::to_string(n - 1) + " failed"),
                  std::string::npos)
            << *failed;
        pauses.push_back((*failed)["retry_in_ms"].get<std::uint64_t>());
    }
    const auto three_tries = Clock::now() - noticed;
    EXPECT_EQ(pauses, (std::vector<std::uint64_t>{1000, 2000, 2000, 2000}));
    EXPECT_GE(three_tries, 4900ms) << "a try came before its pause ran out";
    EXPECT_LT(three_tries, 7s) << "the tries came late";

    test::PymodbusSlave again(kPlan4242, port);
    ASSERT_TRUE(again.ready());
    const auto back = Clock::now();
    auto reconnected = wait_for_state("connected", 2, 5s);
    ASSERT_TRUE(reconnected) << "no try reached the slave";
    EXPECT_LT(Clock::now() - back, 2s + 500ms) << "the wait exceeded the cap";
    EXPECT_EQ((*reconnected)["detail"].get<std::string>().rfind("Reconnected to 127.0.0.1:" + std::to_string(port), 0),
              0u);
    EXPECT_EQ(requests_sent(), requests) << "nothing was read while the device was away";
    EXPECT_EQ(*call(d, "read_tags", kReadWord0), kAnswered4242);
    ASSERT_TRUE(call(d, "disconnect", "{}").ok());
}

// "reconnect_now" makes the next try at once: with a long pause pending, and without
// auto-reconnect, where it is the only way back. Connected, or without a session, it
// says there is nothing to retry.
TEST_F(SessionHealth, ReconnectNowTriesAtOnceAndSaysWhenThereIsNothingToRetry) {
    EXPECT_EQ(call(d, "reconnect_now", "{}").error(), "Not connected");
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "auto-reconnect" : "no auto-reconnect");
        auto slave = std::make_unique<test::PymodbusSlave>(kPlan4242);
        ASSERT_TRUE(slave->ready());
        const std::uint16_t port = slave->port();
        ASSERT_TRUE(call(d, "connect", connect_args(port, automatic ? R"(, "reconnect_max_s": 300)"
                                                                    : R"(, "auto_reconnect": false)"))
                        .ok());
        EXPECT_EQ(call(d, "reconnect_now", "{}").error(), "The connection is not lost: there is nothing to retry");
        ASSERT_EQ(*call(d, "read_tags", kReadWord0), kAnswered4242);
        auto lost = kill_and_notice(*this, slave);
        ASSERT_TRUE(lost);
        EXPECT_EQ(lost->contains("retry_in_ms"), automatic);
        const auto sequence = states();
        const auto losses = static_cast<std::size_t>(std::count(sequence.begin(), sequence.end(), "lost"));
        if (automatic) {
            // The first try fails; the next waits 2 s.
            auto failed = wait_for_state("lost", losses + 1, 3s);
            ASSERT_TRUE(failed);
            EXPECT_EQ((*failed)["retry_in_ms"], 2000);
        } else {
            // Asked for, one try is made, and no other after it fails.
            auto asked = call(d, "reconnect_now", "{}");
            ASSERT_TRUE(asked.ok()) << asked.error();
            EXPECT_EQ(*asked, (Json{{"started", true}}));
            auto failed = wait_for_state("lost", losses + 1, 2s);
            ASSERT_TRUE(failed);
            EXPECT_EQ((*failed)["detail"].get<std::string>().rfind("Reconnect attempt 1 failed: ", 0), 0u) << *failed;
            EXPECT_FALSE(failed->contains("retry_in_ms"));
        }
        test::PymodbusSlave again(kPlan4242, port);
        ASSERT_TRUE(again.ready());
        const auto asked_at = Clock::now();
        auto asked = call(d, "reconnect_now", "{}");
        ASSERT_TRUE(asked.ok()) << asked.error();
        EXPECT_EQ(*asked, (Json{{"started", true}}));
        auto reconnected = wait_for_state("connected", automatic ? 2 : 4, 2s);
        ASSERT_TRUE(reconnected) << "the try did not come at once";
        EXPECT_LT(Clock::now() - asked_at, 1s);
        EXPECT_EQ(*call(d, "read_tags", kReadWord0), kAnswered4242);
        ASSERT_TRUE(call(d, "disconnect", "{}").ok());
    }
}

// A disconnect ends the reconnecting: while the timer waits (no try comes after it), and
// while a try waits on a device that takes no connection (the disconnect answers at once,
// and "reconnect_now" meanwhile says a try is under way).
TEST_F(SessionHealth, DisconnectStopsTheTimerWhileItWaitsAndWhileItTries) {
    {
        test::FaultDevice device;
        ASSERT_TRUE(call(d, "connect", connect_args(device.port())).ok());
        device.script({Fault::close()});
        poll();
        auto lost = wait_for_state("lost", 1, 3s);
        ASSERT_TRUE(lost);
        ASSERT_EQ((*lost)["retry_in_ms"], 1000);
        const auto start = Clock::now();
        ASSERT_TRUE(call(d, "disconnect", "{}").ok());
        EXPECT_LT(Clock::now() - start, 500ms);
        // Past the moment of the first try: it never came.
        EXPECT_FALSE(wait_for_state("reconnecting", 1, 1500ms));
        EXPECT_EQ(device.connections_accepted(), 1u);
        EXPECT_EQ(states().back(), "disconnected");
    }
    auto slave = std::make_unique<test::PymodbusSlave>(kPlan4242);
    ASSERT_TRUE(slave->ready());
    const std::uint16_t port = slave->port();
    ASSERT_TRUE(call(d, "connect", connect_args(port, R"(, "timeout_ms": 10000)")).ok());
    ASSERT_EQ(*call(d, "read_tags", kReadWord0), kAnswered4242);
    auto lost = kill_and_notice(*this, slave);
    ASSERT_TRUE(lost);
    StuckListener stuck(port);
    ASSERT_TRUE(stuck.listening());
    ASSERT_TRUE(wait_for_state("reconnecting", 1, 3s)) << "the first try did not come";
    auto asked = call(d, "reconnect_now", "{}");
    ASSERT_TRUE(asked.ok()) << asked.error();
    EXPECT_EQ(*asked, (Json{{"started", false}})) << "a try was under way";
    const std::size_t seen = states().size();
    const auto start = Clock::now();
    ASSERT_TRUE(call(d, "disconnect", "{}").ok());
    EXPECT_LT(Clock::now() - start, 1s) << "the disconnect waited for the try's time-out";
    const auto after = states();
    EXPECT_EQ(std::vector<std::string>(after.begin() + seen, after.end()), std::vector<std::string>{"disconnected"});
}

// The bench case: a device off for 30 s and back on the same port, polled every second
// as the page's default interval does, with the default cap of 10 s. Its values are back
// within the cap plus one poll interval of the restart.
TEST_F(SessionHealth, ValuesAreBackWithinTheCapAndOnePollAfterAThirtySecondOutage) {
    constexpr auto interval = 1000ms;
    constexpr auto cap = 10s;  // reconnect_max_s by default
    auto slave = std::make_unique<test::PymodbusSlave>(kPlan4242);
    ASSERT_TRUE(slave->ready());
    const std::uint16_t port = slave->port();
    ASSERT_TRUE(call(d, "connect", connect_args(port)).ok());

    // The page's poll loop: one read per interval, each noted with its moment.
    std::mutex m;
    std::vector<std::pair<Clock::time_point, bool>> polls;
    std::atomic<bool> polling{true};
    std::thread poller([&] {
        for (auto next = Clock::now(); polling; next += interval) {
            std::this_thread::sleep_until(next);
            auto r = call(d, "read_tags", kReadWord0);
            std::lock_guard lk(m);
            polls.emplace_back(Clock::now(), r.ok() && *r == kAnswered4242);
        }
    });
    auto stop_polling = [&] {
        polling = false;
        if (poller.joinable()) poller.join();
    };
    auto first_good_after = [&](Clock::time_point t) -> std::optional<Clock::time_point> {
        std::lock_guard lk(m);
        for (const auto& [at, good] : polls)
            if (good && at > t) return at;
        return std::nullopt;
    };
    auto wait_good_after = [&](Clock::time_point t, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        std::optional<Clock::time_point> good;
        while (!(good = first_good_after(t)) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        return good;
    };
    ASSERT_TRUE(wait_good_after(Clock::now() - 1s, 5s)) << "no value before the outage";

    slave->kill();
    slave.reset();
    const auto outage_end = Clock::now() + 30s;
    std::this_thread::sleep_until(outage_end);
    test::PymodbusSlave again(kPlan4242, port);
    const auto restarted = Clock::now();
    if (!again.ready()) {
        stop_polling();
        FAIL() << "the slave did not start again";
    }
    const auto back = wait_good_after(restarted, cap + interval + 10s);
    stop_polling();
    ASSERT_TRUE(back) << "no value came back";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(*back - restarted);
    std::printf("values back %.1f s after the restart (cap %lld s, poll interval %lld ms)\n", took.count() / 1000.0,
                static_cast<long long>(cap.count()), static_cast<long long>(interval.count()));
    // The read itself and a busy machine's scheduling: a little beyond the two pauses.
    EXPECT_LE(took, cap + interval + 300ms);

    const auto losses = events_named("connection-state");
    std::uint64_t longest = 0;
    for (const auto& e : losses)
        if (e.contains("retry_in_ms")) longest = std::max(longest, e["retry_in_ms"].get<std::uint64_t>());
    EXPECT_EQ(longest, 10000u) << "the back-off stops at the cap";
    ASSERT_TRUE(call(d, "disconnect", "{}").ok());
}

}  // namespace
}  // namespace qv
