// Devices that share a transport: units behind one TCP gateway share its connection,
// units on one serial line take turns on it. The peers are pymodbus slaves serving
// several unit ids, over TCP and on a socat pair.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "support/device_pollers.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/pymodbus_rtu_slave.hpp"
#include "support/pymodbus_slave.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::call;
using Clock = std::chrono::steady_clock;

// {"units": {"1": plan, ...}}: unit u holds u * 100 + 1 in holding register 0.
std::string units_plan(const std::vector<int>& units, const std::string& extra = "") {
    std::string out = R"({"units": {)";
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + std::to_string(units[i]) + R"(": {"holding": [{"at": 0, "words": [)" +
               std::to_string(units[i] * 100 + 1) + "]}]}";
    }
    return out + "}" + extra + "}";
}

// Established TCP connections whose local port is `port`: the server side's accepted
// connections, as the system counts them.
int server_connections(std::uint16_t port) {
    int n = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            if (state == "01" && std::stoi(local.substr(colon + 1), nullptr, 16) == port) ++n;
        }
    }
    return n;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct SharedLines : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{4};
    AppState state;
    Dispatcher d{pool, state, sink};

    Json stats(const std::string& device) {
        auto r = call(d, "master_stats", R"({"device": ")" + device + R"("})");
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? *r : Json();
    }
};

TEST_F(SharedLines, UnitsBehindOneGatewayShareOneConnection) {
    test::PymodbusSlave gateway(units_plan({1, 2}));
    ASSERT_TRUE(gateway.ready());
    const std::string port = std::to_string(gateway.port());
    for (const char* unit : {"1", "2"})
        ASSERT_TRUE(call(d, "connect",
                         std::string(R"({"device": "unit)") + unit + R"(", "config": {"ip": "127.0.0.1", "port": )" +
                             port + R"(, "unit_id": )" + unit + "}}")
                        .ok());
    {
        test::DevicePollers pollers(d, {{"unit1", 101}, {"unit2", 201}});
        ASSERT_TRUE(wait_until([&] { return pollers.each_has(100); }, 10s));
        EXPECT_EQ(server_connections(gateway.port()), 1) << "one TCP connection carries both units";
        pollers.halt();
        EXPECT_EQ(pollers.bad[0] + pollers.bad[1], 0) << "every read answered its own unit's value";
    }
    // Traffic names each device with the gateway's real port.
    auto traffic = test::wait_for_events(sink, "traffic-log", 4);
    for (const auto& e : traffic) EXPECT_EQ(e["peer_port"], gateway.port());

    // One unit gone, the other keeps the connection; both gone, it closes.
    ASSERT_TRUE(call(d, "device_remove", R"({"device": "unit1"})").ok());
    auto r = call(d, "read_tags", test::read_word_args("unit2"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)[0]["Float64"], 201);
    EXPECT_EQ(server_connections(gateway.port()), 1);
    ASSERT_TRUE(call(d, "disconnect", R"({"device": "unit2"})").ok());
    EXPECT_TRUE(wait_until([&] { return server_connections(gateway.port()) == 0; }, 5s)) << "closed with its last user";
}

TEST_F(SharedLines, FourUnitsOnOneSerialLineTakeTurnsAndASilentOneCostsOnlyItsTimeout) {
    // pymodbus serves units 1 to 4 at 19200 baud; unit 9 is on no device.
    test::PymodbusRtuSlave line(units_plan({1, 2, 3, 4}, R"(, "baud": 19200)"));
    ASSERT_TRUE(line.ready());
    auto connect_unit = [&](int unit, int timeout_ms) {
        return call(d, "connect_rtu",
                    R"({"device": "u)" + std::to_string(unit) + R"(", "serial_config": {"port_name": ")" + line.port() +
                        R"(", "baud_rate": 19200}, "unit_id": )" + std::to_string(unit) +
                        R"(, "settings": {"timeout_ms": )" + std::to_string(timeout_ms) +
                        R"(, "lost_after_timeouts": 100}})");
    };
    for (int unit : {1, 2, 3, 4}) ASSERT_TRUE(connect_unit(unit, 1000).ok()) << unit;

    test::DevicePollers pollers(d, {{"u1", 101}, {"u2", 201}, {"u3", 301}, {"u4", 401}});
    ASSERT_TRUE(wait_until([&] { return pollers.each_has(20); }, 20s)) << "each unit is polled in turn";
    // A fifth device on a unit nobody serves joins the same line.
    ASSERT_TRUE(connect_unit(9, 200).ok());
    const auto silent_from = Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(call(d, "read_tags", test::read_word_args("u9"), 5s).ok());
    const auto silent_took = Clock::now() - silent_from;
    std::vector<int> before;
    for (const auto& g : pollers.good) before.push_back(g);
    ASSERT_TRUE(wait_until([&] { return pollers.each_has(before[0] + 20); }, 20s)) << "the others go on";
    pollers.halt();

    // Three unanswered reads cost three time-outs and their turns, no more.
    EXPECT_LT(silent_took, 3 * 200ms + 1s);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("unit " + std::to_string(i + 1));
        EXPECT_EQ(pollers.bad[i], 0) << "no collision on the line, no lost frame";
        auto s = stats("u" + std::to_string(i + 1));
        EXPECT_EQ(s["timeouts"], 0);
        EXPECT_EQ(s["errors"], 0);
        EXPECT_EQ(s["requests"], s["responses"]);
    }
    EXPECT_EQ(stats("u9")["timeouts"], 3);
}

}  // namespace
}  // namespace qv
