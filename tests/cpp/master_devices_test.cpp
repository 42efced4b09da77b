// Several master devices in one back end, through the command layer: each device's
// commands reach its own session, its events name it, and a lost device never slows
// another. The peers are pymodbus slaves and quorvik-sim checked with mbpoll.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "support/child_process.hpp"
#include "support/device_pollers.hpp"
#include "support/free_port.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/pymodbus_slave.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::call;
using Clock = std::chrono::steady_clock;

std::string plan_with(int value) {
    return R"({"holding": [{"at": 0, "words": [)" + std::to_string(value) + "]}]}";
}

std::string connect_args(const std::string& device, std::uint16_t port, const std::string& extra = "") {
    return R"({"device": ")" + device + R"(", "config": {"ip": "127.0.0.1", "port": )" + std::to_string(port) +
           extra + "}}";
}

using test::read_word_args;

struct MasterDevices : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{4};
    AppState state;
    Dispatcher d{pool, state, sink};

    double read_word(const std::string& device) {
        auto r = call(d, "read_tags", read_word_args(device));
        EXPECT_TRUE(r.ok()) << device << ": " << r.error();
        return r.ok() ? (*r)[0]["Float64"].get<double>() : -1;
    }
    std::vector<Json> devices() {
        auto r = call(d, "device_list", "{}");
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? r->get<std::vector<Json>>() : std::vector<Json>{};
    }
};

TEST_F(MasterDevices, EachDeviceReadsItsOwnSlaveAndItsEventsNameIt) {
    test::PymodbusSlave meter(plan_with(111)), inverter(plan_with(222));
    ASSERT_TRUE(meter.ready() && inverter.ready());

    // Only the default device exists before anything connects.
    auto before = devices();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], (Json{{"device", "default"}, {"name", "default"}, {"state", "disconnected"}, {"config", nullptr}}));

    ASSERT_TRUE(call(d, "connect", connect_args("meter", meter.port())).ok());
    ASSERT_TRUE(call(d, "connect", connect_args("inverter", inverter.port())).ok());
    EXPECT_EQ(read_word("meter"), 111);
    EXPECT_EQ(read_word("inverter"), 222);
    // The default device was never connected: a script that names none is told so.
    EXPECT_EQ(call(d, "read_tags", R"({"tags": [{"name": "W", "address": 0}]})").error(), "Not connected");

    auto listed = devices();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1]["device"], "meter");
    EXPECT_EQ(listed[1]["state"], "connected");
    EXPECT_EQ(listed[1]["config"]["port"], meter.port());
    EXPECT_EQ(listed[2]["device"], "inverter");

    // Every traffic entry names its device and the port it really went to.
    auto traffic = test::wait_for_events(sink, "traffic-log", 4);
    ASSERT_EQ(traffic.size(), 4u);
    for (const auto& e : traffic) {
        const bool is_meter = e["device"] == "meter";
        EXPECT_TRUE(is_meter || e["device"] == "inverter") << e.dump();
        EXPECT_EQ(e["peer_address"], "127.0.0.1");
        EXPECT_EQ(e["peer_port"], is_meter ? meter.port() : inverter.port()) << e.dump();
    }
    auto states = test::wait_for_events(sink, "connection-state", 4);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[0]["device"], "meter");
    EXPECT_EQ(states[3]["device"], "inverter");

    // Renaming shows in the list; disconnecting one leaves the other reading.
    auto renamed = call(d, "device_rename", R"({"device": "meter", "name": "Power meter, hall 2"})");
    ASSERT_TRUE(renamed.ok()) << renamed.error();
    EXPECT_EQ((*renamed)["name"], "Power meter, hall 2");
    ASSERT_TRUE(call(d, "disconnect", R"({"device": "meter"})").ok());
    EXPECT_EQ(call(d, "read_tags", read_word_args("meter")).error(), "Not connected");
    EXPECT_EQ(read_word("inverter"), 222);

    // Removed: gone from the list, its session ended, and commands naming it refused.
    ASSERT_TRUE(call(d, "device_remove", R"({"device": "inverter"})").ok());
    EXPECT_EQ(devices().size(), 2u);
    EXPECT_EQ(call(d, "read_tags", read_word_args("inverter")).error(), "No device \"inverter\"");
    auto last = test::wait_for_events(sink, "connection-state", 1, 1s, [](const Json& e) {
        return e["device"] == "inverter" && e["state"] == "disconnected";
    });
    EXPECT_EQ(last.size(), 1u);
}

TEST_F(MasterDevices, CommandsNamingNoSuchDeviceAreRefusedAndBadIdsTooForConnect) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"read_tags", R"({"device": "x", "tags": []})", "No device \"x\""},
        {"write_tag", R"({"device": "x", "tag": {"name": "W", "address": 0}, "value": 1})", "No device \"x\""},
        {"disconnect", R"({"device": "x"})", "No device \"x\""},
        {"master_stats", R"({"device": "x"})", "No device \"x\""},
        {"reconnect_now", R"({"device": "x"})", "No device \"x\""},
        {"logger_stop", R"({"device": "x"})", "No device \"x\""},
        {"logger_start", R"({"device": "x", "path": "/tmp/x.csv", "columns": []})", "No device \"x\""},
        {"device_remove", R"({"device": "x"})", "No device \"x\""},
        {"device_rename", R"({"device": "x", "name": "X"})", "No device \"x\""},
        {"device_rename", R"({"device": "default", "name": ""})", "A device name is 1 to 200 characters long"},
        {"connect", R"({"device": "a b", "config": {"ip": "127.0.0.1", "port": 1}})",
         "A device id holds only letters, digits, \"_\", \".\" and \"-\""},
        {"connect", R"({"device": "", "config": {"ip": "127.0.0.1", "port": 1}})", "A device id may not be empty"},
        {"connect_rtu", R"({"device": "a/b", "serial_config": {"port_name": "/dev/null"}, "unit_id": 1})",
         "A device id holds only letters, digits, \"_\", \".\" and \"-\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto r = call(d, c.command, c.args);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    const std::string longest(64, 'a');
    EXPECT_EQ(call(d, "connect", R"({"device": ")" + longest + R"(a", "config": {"ip": "127.0.0.1", "port": 1}})")
                  .error(),
              "A device id is at most 64 characters long");
    EXPECT_EQ(devices().size(), 1u) << "no refused connect adds a device";
}

// quorvik-sim's power meter on a free port, its first register's value as mbpoll reads it
// (the simulation ticks once an hour, so the value holds still for the test).
struct SimulatedMeter {
    std::uint16_t port = test::free_tcp_port();
    test::ChildProcess sim{{QV_SIM_BIN, "--template", "pm5560", "--port", std::to_string(port), "--bind", "127.0.0.1",
                            "--interval", "3600000", "--seed", "7", "--quiet"}};
    std::optional<double> first_register() {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            test::ChildProcess mbpoll({"/bin/sh", "-c",
                                       "mbpoll -m tcp -0 -1 -q -a 1 -t 4 -r 2999 -c 1 -p " + std::to_string(port) +
                                           " 127.0.0.1 2>&1"});
            std::optional<double> value;
            while (auto line = mbpoll.read_line(5s))
                if (line->rfind("[2999]:", 0) == 0) value = std::stod(line->substr(line->find('\t') + 1));
            if (mbpoll.wait(5s) == 0 && value) return value;
            std::this_thread::sleep_for(20ms);  // not listening yet
        }
        return std::nullopt;
    }
};

TEST_F(MasterDevices, ALostDeviceNeverSlowsTheOthers) {
    test::PymodbusSlave a(plan_with(1)), b(plan_with(2));
    SimulatedMeter c;
    ASSERT_TRUE(a.ready() && b.ready());
    const auto meter_value = c.first_register();
    ASSERT_TRUE(meter_value) << "mbpoll read the simulated meter";
    // b's reconnects find nothing; each costs its time-out, on b alone.
    for (auto [name, port] : {std::pair{"a", a.port()}, {"b", b.port()}, {"c", c.port}})
        ASSERT_TRUE(call(d, "connect", connect_args(name, port, R"(, "timeout_ms": 500)")).ok());

    test::DevicePollers pollers(d, {{"a", 1}, {"b", 2}, {"c", *meter_value, 2999}});
    // The rate of each over a window of reads, measured by the clock.
    auto rates_over = [&](std::chrono::milliseconds window) {
        const auto from = pollers.goods();
        const auto t0 = Clock::now();
        auto deadline = t0 + window;
        while (Clock::now() < deadline) std::this_thread::sleep_for(10ms);
        const auto to = pollers.goods();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        std::vector<double> rates;
        for (std::size_t i = 0; i < from.size(); ++i) rates.push_back((to[i] - from[i]) / seconds);
        return rates;
    };
    const auto together = rates_over(1s);
    for (double r : together) EXPECT_GT(r, 20.0) << "each device answers many reads a second";

    b.kill();
    auto lost = test::wait_for_events(sink, "connection-state", 1, 5s,
                                      [](const Json& e) { return e["device"] == "b" && e["state"] == "lost"; });
    ASSERT_EQ(lost.size(), 1u) << "b is seen lost";
    const auto after = rates_over(1s);
    EXPECT_EQ(after[1], 0.0) << "b answers nothing";
    // a and c keep at least half their rate (the machine is shared with other tests).
    EXPECT_GT(after[0], together[0] / 2) << "a kept its rate";
    EXPECT_GT(after[2], together[2] / 2) << "c kept its rate";
    EXPECT_EQ(read_word("a"), 1);
    EXPECT_EQ(pollers.bad[2], 0) << "every read of the meter answered what mbpoll read";
}

}  // namespace
}  // namespace qv
