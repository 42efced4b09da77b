// "slave_status": what the slave's status bar shows. Masters connected (libmodbus
// masters that stay connected, one of which then leaves) and the requests answered,
// counted from 0 by each start; a serial line has no count of masters.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <modbus.h>
#include <nlohmann/json.hpp>

#include "support/pseudo_terminal.hpp"
#include "support/pymodbus_master.hpp"
#include "support/slave_harness.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json full_status(test::SlaveHarness& h) {
    auto r = h.cmd("slave_status");
    EXPECT_TRUE(r) << r.error();
    return r ? json(r.value()) : json();
}

// The figures alone; where the slave listens is slave_reach_test's.
json status(test::SlaveHarness& h) {
    json s = full_status(h);
    for (const char* key : {"listening", "reachable_from_network", "read_only", "units"}) s.erase(key);
    return s;
}

// The status once `ok` holds for it, or the last one seen after the limit.
template <class Ok>
json status_when(test::SlaveHarness& h, Ok ok) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    json s = status(h);
    while (!ok(s) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        s = status(h);
    }
    return s;
}

// A libmodbus master that stays connected until it goes out of scope.
struct LibmodbusMaster {
    explicit LibmodbusMaster(std::uint16_t port) : ctx(modbus_new_tcp("127.0.0.1", port)) {
        connected = ctx && modbus_connect(ctx) == 0;
    }
    ~LibmodbusMaster() {
        if (!ctx) return;
        modbus_close(ctx);
        modbus_free(ctx);
    }
    int reads(int n) {
        std::uint16_t words[4];
        int answered = 0;
        while (answered < n && modbus_read_registers(ctx, 0, 4, words) == 4) ++answered;
        return answered;
    }
    modbus_t* ctx;
    bool connected = false;
};

TEST(SlaveStatus, CountsTheMastersConnectedAndTheRequestsAnsweredSinceTheStart) {
    test::SlaveHarness h;
    EXPECT_EQ(full_status(h), json({{"running", false},
                                    {"masters", 0},
                                    {"requests", 0},
                                    {"listening", nullptr},
                                    {"reachable_from_network", false},
                                    {"read_only", false},
                                    {"units", json::array()}}));

    const auto port = h.start(100);
    ASSERT_NE(port, 0);
    EXPECT_EQ(status(h), json({{"running", true}, {"masters", 0}, {"requests", 0}}));

    std::optional<LibmodbusMaster> first(std::in_place, port);
    LibmodbusMaster second(port);
    ASSERT_TRUE(first->connected && second.connected);
    ASSERT_EQ(first->reads(5), 5);
    ASSERT_EQ(second.reads(3), 3);
    // A request past the tables is answered too (with an exception), and counts.
    std::uint16_t word = 0;
    EXPECT_EQ(modbus_read_registers(second.ctx, 100, 1, &word), -1);
    EXPECT_EQ(status_when(h, [](const json& s) { return s["masters"] == 2; }),
              json({{"running", true}, {"masters", 2}, {"requests", 9}}));

    first.reset();
    EXPECT_EQ(status_when(h, [](const json& s) { return s["masters"] == 1; })["masters"], 1) << "a master that left";

    // A new start counts from nothing; the old master is not this slave's.
    ASSERT_NE(h.start(100), 0);
    EXPECT_EQ(status(h), json({{"running", true}, {"masters", 0}, {"requests", 0}}));

    ASSERT_TRUE(h.cmd("slave_stop"));
    EXPECT_EQ(status(h), json({{"running", false}, {"masters", 0}, {"requests", 0}}));
}

TEST(SlaveStatus, ASerialLineCountsRequestsAndNoMasters) {
    test::SlaveHarness h;
    test::SocatLink link;
    ASSERT_TRUE(link.ok());
    auto r = h.cmd("slave_start_rtu", R"({"serial_config": {"port_name": ")" + link.ours() +
                                          R"(", "baud_rate": 9600, "data_bits": 8, "stop_bits": 1, "parity": "none"},)"
                                          R"( "register_count": 10})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(status(h), json({{"running", true}, {"masters", nullptr}, {"requests", 0}}));
    const auto full = full_status(h);
    EXPECT_EQ(full["listening"], nullptr) << "a serial line listens nowhere";
    EXPECT_EQ(full["reachable_from_network"], false);

    const json steps = json::parse(R"([{"op": "read", "at": 0, "count": 2}, {"op": "write1", "at": 1, "value": 7}])");
    ASSERT_EQ(test::run_pymodbus_steps("pymodbus_rtu_master.py", link.theirs(), steps).size(), 2u);
    EXPECT_EQ(status(h), json({{"running", true}, {"masters", nullptr}, {"requests", 2}}));
    ASSERT_TRUE(h.cmd("slave_stop"));
}

}  // namespace
}  // namespace qv
