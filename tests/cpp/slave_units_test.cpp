// A slave of several units on one TCP port, driven through its commands and read by
// libmodbus masters: each unit answers from its own tables, a unit not served gets
// exception 0B, "answer any unit id" holds only while one unit is served, and the log
// and the status name the unit.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <modbus.h>
#include <nlohmann/json.hpp>

#include "support/slave_harness.hpp"

namespace qv {
namespace {

using nlohmann::json;
using test::SlaveHarness;

// One libmodbus connection; each read names its unit.
class Master {
public:
    explicit Master(std::uint16_t port) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
        connected_ = ctx_ && modbus_connect(ctx_) == 0;
    }
    ~Master() {
        if (!ctx_) return;
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;
    bool connected() const { return connected_; }

    // The register's value, or minus the errno of the failure (EMBXGTAR for 0B).
    int read(int unit, int address) {
        modbus_set_slave(ctx_, unit);
        std::uint16_t word = 0;
        if (modbus_read_registers(ctx_, address, 1, &word) != 1) return -errno;
        return word;
    }
    bool write(int unit, int address, std::uint16_t value) {
        modbus_set_slave(ctx_, unit);
        return modbus_write_register(ctx_, address, value) == 1;
    }

private:
    modbus_t* ctx_;
    bool connected_ = false;
};

std::string unit_args(int unit, int registers) {
    return R"({"unit_id": )" + std::to_string(unit) + R"(, "register_count": )" + std::to_string(registers) + "}";
}

json value_of(const CommandResult& r) { return r ? json(r.value()) : json(r.error()); }

TEST(SlaveUnits, EachUnitAnswersFromItsOwnTablesAndAUnitNotServedGets0B) {
    SlaveHarness h;
    const auto port = h.start(10, "127.0.0.1", R"("unit_id": 1, "answer_any_unit": false)");
    ASSERT_NE(port, 0);
    EXPECT_EQ(value_of(h.cmd("slave_add_unit", unit_args(3, 20))),
              json::parse(R"([{"unit_id": 1, "register_count": 10, "requests": 0},
                              {"unit_id": 3, "register_count": 20, "requests": 0}])"));
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 2, "value": 11})"));  // the first unit
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 2, "value": 33, "unit_id": 3})"));
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 15, "value": 1, "area": "coil", "unit_id": 3})"));

    Master m(port);
    ASSERT_TRUE(m.connected());
    EXPECT_EQ(m.read(1, 2), 11);
    EXPECT_EQ(m.read(3, 2), 33);
    EXPECT_EQ(m.read(1, 15), -EMBXILADD);  // unit 1's tables hold 10 registers
    EXPECT_EQ(m.read(2, 2), -EMBXGTAR);
    ASSERT_TRUE(m.write(3, 4, 444));
    EXPECT_EQ(m.read(3, 4), 444);  // the connection went on after the exception

    EXPECT_EQ(value_of(h.cmd("slave_read_registers", R"({"start": 4, "count": 1, "unit_id": 3})")), json({444}));
    EXPECT_EQ(value_of(h.cmd("slave_read_registers", R"({"start": 4, "count": 1})")), json({0}));
    EXPECT_EQ(value_of(h.cmd("slave_read_registers", R"({"start": 15, "count": 1, "area": "coil", "unit_id": 3})")),
              json({1}));

    // Every request served is logged with its unit; the one for unit 2 reached no tables.
    ASSERT_TRUE(h.wait_logs(5));
    std::vector<std::pair<int, std::string>> logged;
    for (const auto& e : h.logs()) logged.emplace_back(e["unit_id"].get<int>(), e["message"].get<std::string>());
    EXPECT_EQ(logged, (std::vector<std::pair<int, std::string>>{
                          {1, "Read holding registers 2..2"},
                          {3, "Read holding registers 2..2"},
                          {1, "Read rejected: holding registers 15..15 past the end (10)"},
                          {3, "Write holding register 4 = 444"},
                          {3, "Read holding registers 4..4"}}));
    const json status = value_of(h.cmd("slave_status"));
    EXPECT_EQ(status["requests"], 5);
    EXPECT_EQ(status["units"], json::parse(R"([{"unit_id": 1, "register_count": 10, "requests": 2},
                                               {"unit_id": 3, "register_count": 20, "requests": 3}])"));
}

TEST(SlaveUnits, CommandsNameWhatIsWrongInTheUsersWords) {
    SlaveHarness h;
    EXPECT_EQ(h.cmd("slave_add_unit", unit_args(2, 10)).error(), "Slave not running");
    EXPECT_EQ(h.cmd("slave_remove_unit", R"({"unit_id": 2})").error(), "Slave not running");
    ASSERT_NE(h.start(10), 0);
    struct Case {
        const char* cmd;
        std::string args;
        const char* error;
    };
    ASSERT_TRUE(h.cmd("slave_add_unit", unit_args(3, 10)));
    const std::vector<Case> cases = {
        {"slave_add_unit", unit_args(3, 10), "Unit 3 is served already"},
        {"slave_add_unit", unit_args(1, 10), "Unit 1 is served already"},
        {"slave_add_unit", unit_args(0, 10), "Unit ID 0 is not 1 to 247"},
        {"slave_add_unit", unit_args(248, 10), "Unit ID 248 is not 1 to 247"},
        {"slave_remove_unit", R"({"unit_id": 5})", "Unit 5 is not served"},
        {"slave_read_registers", R"({"start": 0, "count": 1, "unit_id": 2})", "Unit 2 is not served"},
        {"slave_write_register", R"({"address": 0, "value": 1, "unit_id": 2})", "Unit 2 is not served"},
        {"sim_start", R"({"profile": {"id": "t", "manufacturer": "m", "model": "x", "description": "",
                          "baseAddress": 0, "registers": []}, "intervalMs": 100, "unit_id": 2})",
         "Unit 2 is not served"},
        {"sim_lock_register", R"({"registerIndex": 0, "locked": true, "unit_id": 3})", "No profile loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + c.args);
        const auto r = h.cmd(c.cmd, c.args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    ASSERT_TRUE(h.cmd("slave_remove_unit", R"({"unit_id": 1})"));
    // Unit 3 is the first now, and the last: a slave keeps one unit.
    EXPECT_EQ(value_of(h.cmd("slave_write_register", R"({"address": 0, "value": 7})")), json(nullptr));
    EXPECT_EQ(value_of(h.cmd("slave_read_registers", R"({"start": 0, "count": 1, "unit_id": 3})")), json({7}));
    EXPECT_EQ(h.cmd("slave_remove_unit", R"({"unit_id": 3})").error(),
              "Unit 3 is the slave's only unit: stop the slave instead");
}

// Answer-any (the default of slave_start) means every id reads the one unit's tables;
// a second unit ends that, and removing it brings it back.
TEST(SlaveUnits, AnswerAnyUnitHoldsOnlyWhileOneUnitIsServed) {
    SlaveHarness h;
    const auto port = h.start(10, "127.0.0.1", R"("unit_id": 1, "answer_any_unit": true)");
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 0, "value": 100})"));
    Master m(port);
    ASSERT_TRUE(m.connected());
    EXPECT_EQ(m.read(9, 0), 100);
    EXPECT_EQ(m.read(1, 0), 100);

    ASSERT_TRUE(h.cmd("slave_add_unit", unit_args(2, 10)));
    ASSERT_TRUE(h.cmd("slave_write_register", R"({"address": 0, "value": 200, "unit_id": 2})"));
    // The same connection sees the change at its next request.
    EXPECT_EQ(m.read(9, 0), -EMBXGTAR);
    EXPECT_EQ(m.read(1, 0), 100);
    EXPECT_EQ(m.read(2, 0), 200);

    ASSERT_TRUE(h.cmd("slave_remove_unit", R"({"unit_id": 2})"));
    EXPECT_EQ(m.read(9, 0), 100);
    EXPECT_EQ(m.read(2, 0), 100);
}

std::string profile_args(int unit, double initial, int interval_ms, double drift = 0) {
    return R"({"profile": {"id": "t", "manufacturer": "m", "model": "x", "description": "", "baseAddress": 0,
               "registers": [{"name": "U", "unit": "", "description": "", "initial": )" +
           std::to_string(initial) +
           R"(, "min": 0, "max": 1000, "drift": )" + std::to_string(drift) +
           R"(, "isCounter": false, "counterRate": 0}]}, "intervalMs": )" +
           std::to_string(interval_ms) + R"(, "unit_id": )" + std::to_string(unit) + "}";
}

// Each unit plays its own template into its own tables; removing a unit ends its
// simulation and leaves the others playing.
TEST(SlaveUnits, EachUnitHasItsOwnSimulation) {
    SlaveHarness h;
    const auto port = h.start(2, "127.0.0.1", R"("unit_id": 1, "answer_any_unit": false)");
    ASSERT_NE(port, 0);
    ASSERT_TRUE(h.cmd("slave_add_unit", unit_args(4, 2)));
    ASSERT_TRUE(h.cmd("sim_start", profile_args(1, 230.0, 50)));
    ASSERT_TRUE(h.cmd("sim_start", profile_args(4, 50.0, 20, 2.0)));
    EXPECT_EQ(value_of(h.cmd("sim_read_values")), json({230.0}));

    Master m(port);
    ASSERT_TRUE(m.connected());
    // float32 230.0 is 0x4366 0x0000; 45 to 55 are 0x4234 to 0x425C.
    EXPECT_EQ(m.read(1, 0), 0x4366);
    const int moving = m.read(4, 0);
    EXPECT_TRUE(moving >= 0x4234 && moving <= 0x425C) << moving;
    // Unit 4's ticks move its values, and their records name it; unit 1's never changes.
    ASSERT_TRUE(h.wait_logs(3));  // the two reads, and a tick
    int ticks = 0;
    for (const auto& e : h.logs()) {
        if (e["kind"] != "change") continue;
        ++ticks;
        EXPECT_EQ(e["unit_id"], 4) << e.dump();
    }
    EXPECT_GE(ticks, 1);
    EXPECT_NE(value_of(h.cmd("sim_read_values", R"({"unit_id": 4})")), json({50.0}));

    ASSERT_TRUE(h.cmd("slave_remove_unit", R"({"unit_id": 4})"));
    EXPECT_EQ(h.cmd("sim_read_values", R"({"unit_id": 4})").error(), "No profile loaded");
    EXPECT_TRUE(h.simulation_running());
    EXPECT_EQ(m.read(4, 0), -EMBXGTAR);
    // The last unit cannot go, and a refused removal leaves its simulation playing.
    EXPECT_EQ(h.cmd("slave_remove_unit", R"({"unit_id": 1})").error(),
              "Unit 1 is the slave's only unit: stop the slave instead");
    EXPECT_TRUE(h.simulation_running());
    ASSERT_TRUE(h.cmd("sim_stop"));
    EXPECT_FALSE(h.simulation_running());
}

}  // namespace
}  // namespace qv
