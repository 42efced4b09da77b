#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/worker_pool.hpp"
#include "support/dispatch_helpers.hpp"

namespace qv {
namespace {

using test::call;
using test::start_call;

struct DispatcherFixture : ::testing::Test {
    WorkerPool pool{4};
    AppState state;
    test::RecordingSink sink;
};

TEST_F(DispatcherFixture, TableHoldsExactlyTheInterfacesCommandsInOrder) {
    Dispatcher d(pool, state, sink);
    std::vector<std::string> names;
    for (const auto& c : d.table()) names.emplace_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"connect", "disconnect", "read_tags", "write_tag", "master_stats",
                                               "reconnect_now",
                                               "read_device_identification", "report_server_id", "mask_write_register", "read_write_registers", "diagnostics", "read_exception_status", "comm_event_counter", "comm_event_log", "read_fifo_queue", "read_file_record", "write_file_record", "raw_pdu",
                                               "slave_start", "slave_stop", "slave_status", "list_local_addresses", "slave_read_registers", "slave_write_register",
                                               "slave_add_unit", "slave_remove_unit", "sim_load_profile", "sim_start", "sim_stop", "sim_lock_register",
                                               "sim_read_values", "sim_randomise", "sim_increment",
                                               "sim_increment_clear", "scan_network", "scan_units", "scan_cancel", "probe_ranges", "guess_word_order", "list_serial_ports",
                                               "connect_rtu", "auto_detect_rtu", "slave_start_rtu", "logger_start",
                                               "logger_append", "logger_roll", "logger_stop", "profile_list",
                                               "profile_save", "profile_delete", "profile_import", "state_save",
                                               "state_load", "state_set_aside", "device_list", "device_remove",
                                               "device_rename"}));
}

struct ArgCase {
    const char* command;
    const char* args;
    const char* error;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.command << " " << c.args; }

class ArgumentErrors : public DispatcherFixture, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ArgumentErrors, AreReportedInTheCommandLayersWords) {
    Dispatcher d(pool, state, sink);
    auto r = call(d, GetParam().command, GetParam().args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgCase{"list_usb_devices", "{}", "Command list_usb_devices not found"},
        ArgCase{"connect_rtu", "{\"config\": {}}",
                "invalid args `serial_config` for command `connect_rtu`: command connect_rtu missing required key "
                "serial_config"},
        ArgCase{"connect_rtu", "{\"serial_config\": {\"port_name\": \"/dev/ttyUSB0\", \"parity\": \"mark\"}, \"unit_id\": 1}",
                "invalid args `serial_config` for command `connect_rtu`: unknown variant `mark`, expected one of "
                "`none`, `even`, `odd`"},
        ArgCase{"connect_rtu", "{\"serial_config\": {\"port_name\": \"/dev/ttyUSB0\"}, \"unit_id\": 256}",
                "invalid args `unit_id` for command `connect_rtu`: invalid value: integer `256`, expected u8"},
        ArgCase{"connect_rtu",
                "{\"serial_config\": {\"port_name\": \"p\"}, \"unit_id\": 1, \"settings\": {\"reconnect_max_s\": 0}}",
                "invalid args `settings` for command `connect_rtu`: invalid value: integer `0`, expected an integer "
                "from 1 to 300"},
        ArgCase{"connect", "{\"config\": {\"ip\": \"127.0.0.1\", \"reconnect_max_s\": 301}}",
                "invalid args `config` for command `connect`: invalid value: integer `301`, expected an integer from "
                "1 to 300"},
        ArgCase{"read_tags", "{\"device\": 5, \"tags\": []}",
                "invalid args `device` for command `read_tags`: invalid type: integer `5`, expected a string"},
        ArgCase{"auto_detect_rtu", "{\"unit_id\": 1}",
                "invalid args `port_name` for command `auto_detect_rtu`: command auto_detect_rtu missing required key "
                "port_name"},
        ArgCase{"slave_start_rtu", "{\"serial_config\": {\"port_name\": \"p\"}, \"register_count\": 70000}",
                "invalid args `register_count` for command `slave_start_rtu`: invalid value: integer `70000`, expected "
                "u16"},
        ArgCase{"connect", "{}",
                "invalid args `config` for command `connect`: command connect missing required key config"},
        ArgCase{"connect", "{\"config\": {\"port\": 502}}",
                "invalid args `config` for command `connect`: missing field `ip`"},
        ArgCase{"connect", "{\"config\": {\"ip\": \"1.2.3.4\", \"ip\": \"1.2.3.5\"}}",
                "invalid args `config` for command `connect`: duplicate field `ip`"},
        ArgCase{"write_tag", "{\"tag\": {\"name\": \"T\", \"address\": 1}, \"value\": null}",
                "invalid args `value` for command `write_tag`: invalid type: null, expected f64"},
        // Arguments are decoded in table order: the tag's failure is the one reported.
        ArgCase{"write_tag", "{\"tag\": {\"name\": \"T\"}, \"value\": null}",
                "invalid args `tag` for command `write_tag`: missing field `address`"},
        ArgCase{"write_tag", "{\"tag\": {\"name\": \"T\", \"address\": 1}}",
                "invalid args `value` for command `write_tag`: command write_tag missing required key value"},
        ArgCase{"read_tags", "{\"tags\": [{\"name\": \"T\", \"address\": 1, \"type\": \"string\"}]}",
                "invalid args `tags` for command `read_tags`: unknown variant `string`, expected one of `int16`, "
                "`uint16`, `int32`, `float32`, `float64`, `bool`, `uint32`, `int64`, `uint64`"},
        ArgCase{"read_tags", "{\"tags\": {}}",
                "invalid args `tags` for command `read_tags`: invalid type: map, expected a sequence"},
        ArgCase{"slave_read_registers", "{\"start\": -1, \"count\": 1}",
                "invalid args `start` for command `slave_read_registers`: invalid value: integer `-1`, expected u16"},
        ArgCase{"slave_write_register", "{\"address\": 1, \"value\": 65536}",
                "invalid args `value` for command `slave_write_register`: invalid value: integer `65536`, expected "
                "u16"},
        ArgCase{"slave_write_register", "{\"address\": 1, \"value\": 12.5}",
                "invalid args `value` for command `slave_write_register`: invalid type: floating point `12.5`, "
                "expected u16"},
        ArgCase{"sim_lock_register", "{\"register_index\": 0, \"locked\": 1}",
                "invalid args `locked` for command `sim_lock_register`: invalid type: integer `1`, expected a "
                "boolean"},
        ArgCase{"sim_start", "{\"profile\": {}}",
                "invalid args `profile` for command `sim_start`: missing field `id`"},
        ArgCase{"scan_network", "{\"subnet\": 192, \"port\": 502}",
                "invalid args `subnet` for command `scan_network`: invalid type: integer `192`, expected a string"},
        ArgCase{"scan_network", "{\"subnet\": \"127.0.0\", \"subnet\": \"127.0.1\", \"port\": 502}",
                "invalid args `subnet` for command `scan_network`: duplicate field `subnet`"}),
    // The command's name and the case's place in the table.
    [](const ::testing::TestParamInfo<ArgCase>& info) {
        return std::string(info.param.command) + "_" + std::to_string(info.index);
    });

// A body that must not run: any call that reaches it is a failure of argument decoding.
std::atomic<int> g_body_runs{0};
Task<CommandResult> counting_body(CommandContext&, std::uint16_t start) {
    ++g_body_runs;
    co_return Json(start);
}

TEST_F(DispatcherFixture, ExtraKeysAreIgnoredAndBadArgumentsNeverReachTheBody) {
    g_body_runs = 0;
    std::vector<Command> table{make_command<std::uint16_t>("probe", {"start"}, &counting_body)};
    Dispatcher d(pool, state, sink, std::move(table));

    auto ok = call(d, "probe", R"({"start": 7, "unused": [1, 2], "timeout_ms": 5})");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(*ok, Json(7));
    EXPECT_EQ(g_body_runs, 1);

    EXPECT_FALSE(call(d, "probe", R"({"start": "7"})").ok());
    EXPECT_FALSE(call(d, "probe", R"({})").ok());
    EXPECT_FALSE(call(d, "probe", R"([7])").ok());
    EXPECT_EQ(g_body_runs, 1);
}

// Two bodies that can only finish together prove the calls run at the same time.
struct Rendezvous {
    std::atomic<int> arrived{0};
};
Rendezvous* g_rendezvous = nullptr;

Task<CommandResult> meet_body(CommandContext&, std::uint16_t who) {
    g_rendezvous->arrived++;
    asio::steady_timer t(co_await asio::this_coro::executor);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_rendezvous->arrived < 2 && std::chrono::steady_clock::now() < until) {
        t.expires_after(std::chrono::milliseconds(2));
        co_await t.async_wait(asio::use_awaitable);
    }
    if (g_rendezvous->arrived < 2) co_return Err{"the other call never started"};
    co_return Json(who);
}

TEST_F(DispatcherFixture, TwoCallsAreInFlightAtOnce) {
    Rendezvous r;
    g_rendezvous = &r;
    std::vector<Command> table{make_command<std::uint16_t>("meet", {"who"}, &meet_body)};
    Dispatcher d(pool, state, sink, std::move(table));

    auto a = start_call(d, "meet", R"({"who": 1})");
    auto b = start_call(d, "meet", R"({"who": 2})");
    ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto ra = a.get(), rb = b.get();
    ASSERT_TRUE(ra.ok()) << ra.error();
    ASSERT_TRUE(rb.ok()) << rb.error();
    EXPECT_EQ(*ra, Json(1));
    EXPECT_EQ(*rb, Json(2));
    g_rendezvous = nullptr;
}

// Where a body ran: the thread it started on.
std::mutex g_threads_mutex;
std::vector<std::thread::id> g_body_threads;
Task<CommandResult> where_body(CommandContext&) {
    std::lock_guard lk(g_threads_mutex);
    g_body_threads.push_back(std::this_thread::get_id());
    co_return Json();
}

// A call made on a worker (the headless host reads its requests there) runs on that
// worker, so its session's I/O does not cross threads; calls from outside the pool (the
// window's main thread) are spread over the workers.
TEST_F(DispatcherFixture, ACallRunsOnTheWorkerThatMadeItAndOutsideCallsAreSpread) {
    std::vector<Command> table{make_command<>("where", {}, &where_body)};
    Dispatcher d(pool, state, sink, std::move(table));
    g_body_threads.clear();

    for (int i = 0; i < 4; ++i) ASSERT_TRUE(call(d, "where", "{}").ok());
    {
        std::lock_guard lk(g_threads_mutex);
        EXPECT_EQ(std::set<std::thread::id>(g_body_threads.begin(), g_body_threads.end()).size(), 4u);
        g_body_threads.clear();
    }

    for (int i = 0; i < 8; ++i) {
        std::promise<std::thread::id> caller;
        asio::post(pool.executor(), [&] {
            // The body has no wait in it: run in place, it has answered before dispatch
            // returns. Queued behind this handler instead, it would never run in time.
            auto answered = test::start_call(d, "where", "{}").wait_for(std::chrono::seconds(0));
            EXPECT_EQ(answered, std::future_status::ready);
            caller.set_value(std::this_thread::get_id());
        });
        auto caller_thread = caller.get_future().get();
        std::lock_guard lk(g_threads_mutex);
        ASSERT_EQ(g_body_threads.size(), 1u);
        EXPECT_EQ(g_body_threads.front(), caller_thread);
        g_body_threads.clear();
    }
}

Task<CommandResult> throwing_body(CommandContext&) {
    throw std::runtime_error("boom");
    co_return Json();
}

TEST_F(DispatcherFixture, ABodyThatThrowsStillAnswersOnce) {
    std::vector<Command> table{make_command<>("explode", {}, &throwing_body)};
    Dispatcher d(pool, state, sink, std::move(table));
    auto r = call(d, "explode", "{}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Internal error in explode: boom");
}

}  // namespace
}  // namespace qv
