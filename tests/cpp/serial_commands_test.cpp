// The serial master commands through the command layer, as the page calls them: a
// session over RTU in the client slot that "read_tags", "write_tag" and "disconnect" use
// as they use a TCP one (pymodbus's serial server on the other end of a socat pair), the
// texts of ports that cannot be had, and the port list.
#include <thread>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/pymodbus_rtu_slave.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::call;

std::string connect_args(const std::string& port, int baud = 9600, int unit = 1) {
    return R"({"serial_config": {"port_name": ")" + port + R"(", "baud_rate": )" + std::to_string(baud) +
           R"(, "data_bits": 8, "stop_bits": 1, "parity": "even"}, "unit_id": )" + std::to_string(unit) + "}";
}

struct SerialCommands : ::testing::Test {
    test::RecordingSink sink;
    WorkerPool pool{4};
    AppState state;
    Dispatcher d{pool, state, sink};

    // The traffic events once at least n have arrived (or after the limit), without timestamps.
    std::vector<Json> traffic(std::size_t n, std::chrono::milliseconds limit = 3s) {
        std::vector<Json> out = test::wait_for_events(sink, "traffic-log", n, limit);
        for (Json& payload : out) payload = test::without_wire_keys(std::move(payload));
        return out;
    }
};

TEST_F(SerialCommands, AnRtuSessionServesTheMasterCommandsAsATcpOneDoes) {
    test::PymodbusRtuSlave slave(R"({"unit": 3, "holding": [{"at": 40, "words": [17, 16968, 0]}]})");
    ASSERT_TRUE(slave.ready());
    EXPECT_EQ(call(d, "read_tags", R"({"tags": []})").error(), "Not connected");

    // Even parity: the pseudo-terminal drops the flag, which is not an error.
    auto c = call(d, "connect_rtu", connect_args(slave.port(), 19200, 3));
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->is_null());

    auto values = call(d, "read_tags",
                       R"({"tags": [{"name": "A", "address": 40}, {"name": "B", "address": 41, "type": "float32"}]})");
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(*values, Json::parse(R"([{"Float64": 17.0}, {"Float64": 50.0}])"));  // 0x4248 0x0000 is 50.0f

    ASSERT_TRUE(call(d, "write_tag", R"({"tag": {"name": "W", "address": 40, "type": "int32"}, "value": -2})"));
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{40, {0xFFFF, 0xFFFE}}));

    EXPECT_EQ(traffic(4), (std::vector<Json>{
                              Json::parse(R"({"direction":"TX","function_code":3,"address":40,"data":"count=3","length":3})"),
                              Json::parse(R"({"direction":"RX","function_code":3,"address":40,)"
                                          R"("data":"[\"0x0011\", \"0x4248\", \"0x0000\"]","length":3})"),
                              Json::parse(R"({"direction":"TX","function_code":16,"address":40,)"
                                          R"("data":"[\"0xFFFF\", \"0xFFFE\"]","length":2})"),
                              Json::parse(R"({"direction":"RX","function_code":16,"address":40,"data":"confirmed","length":2})"),
                          }));

    // Connecting again to the port the session holds replaces it rather than finding it busy.
    ASSERT_TRUE(call(d, "connect_rtu", connect_args(slave.port(), 9600, 3))) << "reconnect";
    EXPECT_EQ(*call(d, "read_tags", R"({"tags": [{"name": "A", "address": 40}]})"), Json::parse(R"([{"Float64": 65535.0}])"))
        << "the word written before";
    // The session's port cannot be searched while it is connected.
    EXPECT_EQ(call(d, "auto_detect_rtu", R"({"port_name": ")" + slave.port() + R"(", "unit_id": 3})").error(),
              slave.port() + " is in use by the connected master session; disconnect first");

    ASSERT_TRUE(call(d, "disconnect", "{}"));
    EXPECT_EQ(call(d, "read_tags", R"({"tags": []})").error(), "Not connected");
    EXPECT_TRUE(call(d, "disconnect", "{}")) << "a second disconnect answers null";
}

TEST_F(SerialCommands, APortThatCannotBeHadIsAConnectFailureWithTheSystemsReason) {
    EXPECT_EQ(call(d, "connect_rtu", connect_args("/nonexistent/ttyUSB0")).error(),
              "Connection failed: Cannot open /nonexistent/ttyUSB0: No such file or directory");

    test::PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(call(d, "connect_rtu", connect_args(line.name(), 31250)).error(), "Invalid config: Unsupported baud rate 31250");

    // Held by the slave of this same program: busy, and the slave keeps it.
    ASSERT_TRUE(call(d, "slave_start_rtu",
                     R"({"serial_config": {"port_name": ")" + line.name() + R"("}, "register_count": 4})"));
    EXPECT_EQ(call(d, "connect_rtu", connect_args(line.name())).error(),
              "Connection failed: Cannot open " + line.name() +
                  ": Resource temporarily unavailable; another program is using the port");
    EXPECT_EQ(call(d, "read_tags", R"({"tags": []})").error(), "Not connected") << "a failed connect installs nothing";
    ASSERT_TRUE(call(d, "slave_stop", "{}"));
}

TEST_F(SerialCommands, ListsPortsAsAnArrayOfNames) {
    auto ports = call(d, "list_serial_ports", "{}");
    ASSERT_TRUE(ports) << ports.error();
    ASSERT_TRUE(ports->is_array());
    for (const auto& p : *ports) EXPECT_TRUE(p.is_string() && p.get<std::string>().starts_with("/dev/")) << p.dump();
}

}  // namespace
}  // namespace qv
