// Each record's one field table reads and writes it: a record with no field at its
// default writes the text below, and that text reads back to a record that writes it
// again. A field left out of the table would lose its value on the way; a key spelled
// two ways would differ between the two directions.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/worker_pool.hpp"
#include "modbus/serial/serial_config.hpp"
#include "modbus/types/json_forms.hpp"
#include "support/dispatch_helpers.hpp"

namespace qv {
namespace {

using namespace qv::modbus;

// Holds one filled record for each field table and drives it through writing, parsing, reading and
// writing again. A case keeps the written JSON, the expected text and a function that hides the
// record's C++ type, so the same loops serve all the records. Further tests take required keys
// away, feed bad values, and use older spellings of keys and command arguments. Older names are
// accepted on reading but not written, and an old and a new name together are refused.
struct RecordCase {
    std::string name;
    Json written;  // the record built in C++, written by its table
    std::string text;
    // Reads text by the table and writes what it read; or the reader's message.
    std::function<Result<Json>(const json::Value&)> read_and_write;
    // Top-level keys that the reader must insist on. With an empty list the removal test tries
    // nothing for that record.
    std::vector<std::string> required;
};

// The record is written at once and its type lives on only inside the lambda, which captures
// nothing. The case therefore holds no reference to the record and can outlive it.
template <typename R>
RecordCase record_case(std::string name, const R& record, std::string text, std::vector<std::string> required) {
    return {std::move(name), json::write(record), std::move(text),
            [](const json::Value& v) -> Result<Json> {
                auto r = json::read<R>(v);
                // Passes the reader's message on unchanged, so the tests can compare its exact
                // words.
                if (!r) return Err{r.error()};
                return json::write(*r);
            },
            std::move(required)};
}

// Makes a fresh list on each call. A new field in one of these records needs a value here other
// than its default, and its key in the text, or the round trip proves nothing about it.
std::vector<RecordCase> every_record() {
    ModbusConfig config;
    config.id = "plant";
    config.ip = "127.0.0.7";
    config.port = 1502;
    config.unit_id = 9;
    config.interval_ms = 250;
    config.endianness = Endianness::LittleSwapped;
    config.bind_addr = "127.0.0.1";
    config.write_function = WriteFunction::Single;
    config.timeout_ms = 300;
    config.retries = 2;
    config.auto_reconnect = false;
    config.lost_after_timeouts = 7;
    config.reconnect_max_s = 60;
    // The certificate and key names are empty here and filled in SlaveConfig below, while the
    // fingerprint is set only here. The two records together put a value in each TLS field.
    config.tls = TlsSettings{"ca.pem", "", "", "7D:21", true};

    // The values go in by position: time-out, retries, reconnect, lost-after count, write
    // function, longest reconnect wait. Swapping two members of the same type would compile and
    // show up only as a difference in the text.
    const SessionOptions session{700, 1, false, 4, WriteFunction::Single, 30};
    const ModbusTag tag{"T", 4999, RegisterType::Float32, 0.5, "input", Endianness::Swapped, 3};
    const SlaveConfig slave{5020, 4, 400, "127.0.0.1", false, {"127.0.0.2", "::1"}, true,
                            TlsSettings{"ca.pem", "slave.pem", "slave.key", "", false}};
    // The 1 and 99 are the minimum and maximum. They are written as 1.0 and 99.0 because the
    // fields are floating point, and the expected text has to say so.
    SimRegisterDef def{"E", "kWh", "energy", 10.5, 1, 99, 0.25, true, 0.5, true};
    def.role = "energy_import";
    def.writable = true;
    const SimDeviceProfile profile{"pm", "Acme", "PM1", "meter", 2999, {def}};

    TrafficLogEntry traffic;
    traffic.timestamp = 1700000000123;
    traffic.direction = TrafficDirection::RX;
    traffic.function_code = 3;
    traffic.address = 2999;
    traffic.data = "Exception 02";
    traffic.length = 9;
    // A Modbus TCP exception answer: transaction 1, protocol 0, three bytes to follow, unit 1,
    // function 3 with its top bit set (0x83), and code 2. The nine bytes agree with the length
    // field above, and the text form is hex pairs separated by spaces.
    traffic.frame = {0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x02};
    traffic.unit_id = 1;
    traffic.transaction_id = 1;
    traffic.medium = "tcp";
    traffic.outcome = TrafficOutcome::Exception;
    traffic.text = "Exception 02 Illegal Data Address";
    traffic.response_us = 812;

    MasterStats stats;
    stats.requests = 5;
    stats.responses = 4;
    // The codes become text keys of two upper-case hex digits, so 0x0B is written as "0B".
    stats.exceptions = {{0x02, 3}, {0x0B, 1}};
    stats.timeouts = 1;
    stats.errors = 2;
    stats.retries = 3;
    stats.reconnects = 4;
    // These are six finished figures and not samples: min 100, mean 200, max 300, then the 50th,
    // 95th and 99th percentiles. Nothing is computed from them on writing.
    stats.response_us = {100, 200, 300, 190, 290, 299};

    // By position: timestamp 17, function 6, address 5, quantity 1, message, kind, unit 3. The
    // numbers differ from one another, so a swapped pair would show in the text.
    const SlaveLogEntry log{17, 6, 5, 1, "Write single reg 5 = 1234", SlaveLogKind::Request, 3};
    const ReadFailure failure{FailureKind::Exception, 2, 3, 4999, 2, 1, "Exception 02 Illegal Data Address"};
    const ScanResult scan{"127.0.0.9", true, "meter"};
    // Seven data bits, two stop bits and even parity, where the detection tests expect a plain 8N1
    // line, so these fields cannot pass by keeping their usual values.
    const SerialConfig line{"/dev/ttyUSB0", 19200, 7, 2, Parity::Even};

    return {
        record_case("ModbusConfig", config,
                    R"({"id":"plant","ip":"127.0.0.7","port":1502,"unit_id":9,"interval_ms":250,)"
                    R"("endianness":"little_swapped","bind_addr":"127.0.0.1","write_function":"single",)"
                    R"("timeout_ms":300,"retries":2,"auto_reconnect":false,"lost_after_timeouts":7,"reconnect_max_s":60,)"
                    R"("tls":{"ca_file":"ca.pem","cert_file":"","key_file":"","server_fingerprint":"7D:21",)"
                    R"("require_client_cert":true}})",
                    {"ip"}),
        record_case("SessionOptions", session,
                    R"({"timeout_ms":700,"retries":1,"auto_reconnect":false,"lost_after_timeouts":4,)"
                    R"("write_function":"single","reconnect_max_s":30})",
                    {}),
        record_case("ModbusTag", tag,
                    R"({"name":"T","address":4999,"type":"float32","scale":0.5,"register_area":"input",)"
                    R"("endianness":"swapped","unit_id":3})",
                    {"name", "address"}),
        record_case("SlaveConfig", slave,
                    R"({"port":5020,"unit_id":4,"register_count":400,"bind_addr":"127.0.0.1","answer_any_unit":false,)"
                    R"("allowed_masters":["127.0.0.2","::1"],"read_only":true,"tls":{"ca_file":"ca.pem",)"
                    R"("cert_file":"slave.pem","key_file":"slave.key","server_fingerprint":"",)"
                    R"("require_client_cert":false}})",
                    {}),
        record_case("SimRegisterDef", def,
                    R"({"name":"E","unit":"kWh","description":"energy","initial":10.5,"min":1.0,"max":99.0,)"
                    R"("drift":0.25,"is_counter":true,"counter_rate":0.5,"locked":true,"role":"energy_import","writable":true})",
                    {"name", "unit", "description", "initial", "min", "max", "drift", "is_counter", "counter_rate"}),
        record_case("SimDeviceProfile", profile,
                    R"({"id":"pm","manufacturer":"Acme","model":"PM1","description":"meter","base_address":2999,)"
                    R"("registers":[{"name":"E","unit":"kWh","description":"energy","initial":10.5,"min":1.0,)"
                    R"("max":99.0,"drift":0.25,"is_counter":true,"counter_rate":0.5,"locked":true,"role":"energy_import",)"
                    R"("writable":true}]})",
                    {"id", "manufacturer", "model", "description", "base_address", "registers"}),
        record_case("TrafficLogEntry", traffic,
                    R"({"timestamp":1700000000123,"direction":"RX","function_code":3,"address":2999,)"
                    R"("data":"Exception 02","length":9,"frame":"00 01 00 00 00 03 01 83 02","unit_id":1,)"
                    R"("transaction_id":1,"medium":"tcp","outcome":"exception",)"
                    R"("text":"Exception 02 Illegal Data Address","response_us":812})",
                    {}),
        record_case("MasterStats", stats,
                    R"({"requests":5,"responses":4,"exceptions":{"02":3,"0B":1},"timeouts":1,"errors":2,"retries":3,)"
                    R"("reconnects":4,"response_us":{"min":100,"mean":200,"max":300,"p50":190,"p95":290,"p99":299}})",
                    {}),
        record_case("SlaveLogEntry", log,
                    R"({"timestamp":17,"function_code":6,"address":5,"quantity":1,)"
                    R"("message":"Write single reg 5 = 1234","kind":"request","unit_id":3})",
                    {}),
        record_case("ReadFailure", failure,
                    R"({"kind":"exception","code":2,"function":3,"address":4999,"count":2,"unit_id":1,)"
                    R"("text":"Exception 02 Illegal Data Address"})",
                    {"kind"}),
        record_case("ScanResult", scan, R"({"ip":"127.0.0.9","port_open":true,"hostname":"meter"})", {"ip"}),
        record_case("SerialConfig", line,
                    R"({"port_name":"/dev/ttyUSB0","baud_rate":19200,"data_bits":7,"stop_bits":2,"parity":"even"})",
                    {"port_name"}),
    };
}

TEST(RecordTables, EveryRecordRoundTripsThroughItsTable) {
    for (const RecordCase& c : every_record()) {
        SCOPED_TRACE(c.name);
        // Compares the dumped text and not parsed values, so the order of the keys and the form of
        // the numbers count too. Moving a row within a field table changes this text.
        EXPECT_EQ(c.written.dump(), c.text);
        auto parsed = json::parse(c.text);
        ASSERT_TRUE(parsed) << parsed.error();
        // This direction starts from the literal, so a key the reader does not know would lose its
        // value here even when writing was right.
        auto again = c.read_and_write(*parsed);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->dump(), c.text);
    }
}

// Every key the back end writes is snake_case (the exception counts are keyed by code).
TEST(RecordTables, EveryWrittenKeyIsSnakeCase) {
    // Words of lower-case letters and digits, joined by single underscores and starting with a
    // letter. "unit_id" and "p50" match, while "baseAddress" and "02" do not.
    const std::regex snake("[a-z][a-z0-9]*(_[a-z0-9]+)*");
    // A std::function because the lambda calls itself by name, which a variable declared auto
    // cannot do in its own initializer. It captures by reference, so it must not outlive this
    // test.
    std::function<void(const Json&, const std::string&)> check = [&](const Json& j, const std::string& where) {
        if (j.is_array()) {
            // Items of an array keep the name of the array as their place, since they have no key
            // of their own.
            for (const auto& item : j) check(item, where);
        } else if (j.is_object()) {
            for (const auto& [key, value] : j.items()) {
                // Here where is the key that holds this object, so only the direct members of
                // "exceptions" skip the check. Their values are still walked below.
                if (where != "exceptions") {
                    EXPECT_TRUE(std::regex_match(key, snake)) << "`" << key << "` in " << where;
                }
                check(value, key);
            }
        }
    };
    for (const RecordCase& c : every_record()) check(c.written, c.name);
}

TEST(RecordTables, AMissingRequiredFieldOrABadOneIsRefused) {
    for (const RecordCase& c : every_record()) {
        for (const std::string& key : c.required) {
            SCOPED_TRACE(c.name + " without " + key);
            // Parsed anew for each key, because the erase below changes the value and a second
            // missing key would blur which one the message names.
            auto v = json::parse(c.text);
            ASSERT_TRUE(v);
            // Takes the key from the outermost object only. SimDeviceProfile loses its own
            // "description" while its registers keep theirs.
            std::erase_if(v->object, [&](const json::Member& m) { return m.first == key; });
            auto r = c.read_and_write(*v);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "missing field `" + key + "`");
        }
    }
    // G is no hex digit, so the whole frame is refused rather than cut short after the first byte.
    auto frame = json::read_text<TrafficLogEntry>(R"({"frame":"00 0G"})");
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), R"(invalid value: string "00 0G", expected hex pairs as text)");
    // The key "2" has one digit where two are required. Taking it would allow two spellings, "2"
    // and "02", for the same code.
    auto stats = json::read_text<MasterStats>(R"({"exceptions":{"2":1}})");
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error(), "invalid value: map, expected exception codes as two hex digits");
    // The kind is the one required key of this record, so the message is about its value and not
    // about an absent field.
    auto kind = json::read_text<ReadFailure>(R"({"kind":"gone"})");
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error(),
              "unknown variant `gone`, expected one of `exception`, `timeout`, `lost`, `malformed`, `refused`");
}

// A device template written before keys were snake_case (the page's template export and
// quorvik-sim --template-file took it so) reads as today's.
constexpr const char* kOldTemplateFile = R"({
  "id": "custom-1700000000000", "manufacturer": "Custom", "model": "Pump", "description": "Custom template: Pump",
  "baseAddress": 100,
  "registers": [
    {"name": "Flow", "unit": "m3/h", "description": "", "initial": 12.5, "min": 0, "max": 80, "drift": 1,
     "isCounter": false, "counterRate": 0},
    {"name": "Total", "unit": "m3", "description": "", "initial": 1000, "min": 0, "max": 0, "drift": 0,
     "isCounter": true, "counterRate": 0.5, "locked": true}
  ]
})";

TEST(RecordTables, OlderSpellingsStillReadAndAreWrittenAnew) {
    auto old = json::read_text<SimDeviceProfile>(kOldTemplateFile);
    ASSERT_TRUE(old) << old.error();
    EXPECT_EQ(old->base_address, 100);
    // Stops the test before registers[1] is touched, which would be out of bounds in a shorter
    // list.
    ASSERT_EQ(old->registers.size(), 2u);
    // The second register is the telling one: it has a true flag and a rate of 0.5, while the
    // first holds false and 0, which a dropped value could also leave behind.
    EXPECT_TRUE(old->registers[1].is_counter);
    EXPECT_EQ(old->registers[1].counter_rate, 0.5);
    // The record remembers nothing of the spelling it was read from, so saving an old template
    // again turns it into the new form.
    const std::string written = json::write(*old).dump();
    EXPECT_NE(written.find(R"("base_address":100)"), std::string::npos) << written;
    EXPECT_EQ(written.find("baseAddress"), std::string::npos) << written;
    EXPECT_EQ(written.find("isCounter"), std::string::npos) << written;

    // The address under its older name too.
    auto host = json::read_text<ModbusConfig>(R"({"host":"127.0.0.3"})");
    ASSERT_TRUE(host) << host.error();
    EXPECT_EQ(host->ip, "127.0.0.3");
}

// Both spellings of one key are refused, whatever their order and even when they agree:
// neither silently wins.
TEST(RecordTables, BothSpellingsOfOneKeyAreRefused) {
    // Holds the required keys that have a single spelling and ends in a comma, so each case only
    // adds its counter keys.
    const std::string def = R"("name":"E","unit":"","description":"","initial":0,"min":0,"max":0,"drift":0,)";
    // The cases put the new name first, then the old name first with a different value, then use
    // equal values under the other key. The message names the new spelling each time.
    const std::pair<std::string, std::string> cases[] = {
        {"{" + def + R"("is_counter":true,"isCounter":true,"counter_rate":0})", "duplicate field `is_counter`"},
        {"{" + def + R"("isCounter":false,"is_counter":true,"counter_rate":0})", "duplicate field `is_counter`"},
        {"{" + def + R"("is_counter":true,"counterRate":1,"counter_rate":1})", "duplicate field `counter_rate`"},
    };
    for (const auto& [text, error] : cases) {
        auto r = json::read_text<SimRegisterDef>(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), error) << text;
    }
    auto both = json::read_text<ModbusConfig>(R"({"ip":"127.0.0.1","host":"127.0.0.1"})");
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(), "duplicate field `ip`");
}

// One command, the JSON text of its arguments, and the message that decoding them must give.
struct ArgsCase {
    const char* command;
    const char* args;
    // Empty: the arguments decode.
    const char* error;
};

// A command's arguments under their older names decode as under the new ones; both
// names of one argument together are refused.
TEST(RecordTables, CommandArgumentsTakeTheirOlderNamesForOneRelease) {
    WorkerPool pool{1};
    AppState state;
    test::RecordingSink sink;
    // Declared after the pool, the state and the sink, so it is destroyed before the objects it
    // was built from.
    Dispatcher d(pool, state, sink);
    const ArgsCase cases[] = {
        {"sim_start", R"({"profile": {"id":"p","manufacturer":"m","model":"x","description":"","baseAddress":0,"registers":[]}, "intervalMs": 100})", ""},
        {"sim_start", R"({"profile": {"id":"p","manufacturer":"m","model":"x","description":"","base_address":0,"registers":[]}, "interval_ms": 100})", ""},
        {"sim_lock_register", R"({"registerIndex": 0, "locked": true})", ""},
        {"connect_rtu", R"({"serialConfig": {"port_name": "/dev/null"}, "unitId": 2})", ""},
        {"auto_detect_rtu", R"({"portName": "/dev/null", "unitId": 2})", ""},
        {"slave_start_rtu", R"({"serialConfig": {"port_name": "/dev/null"}, "registerCount": 4, "unitId": 2})", ""},
        {"logger_append", R"({"timeMs": 5, "cells": []})", ""},
        {"sim_lock_register", R"({"register_index": 0, "registerIndex": 0, "locked": true})",
         "invalid args `register_index` for command `sim_lock_register`: duplicate field `register_index`"},
        {"slave_start_rtu", R"({"serial_config": {"port_name": "p"}, "registerCount": 4, "register_count": 4})",
         "invalid args `register_count` for command `slave_start_rtu`: duplicate field `register_count`"},
        {"logger_append", R"({"timeMs": 5, "time_ms": 6, "cells": []})",
         "invalid args `time_ms` for command `logger_append`: duplicate field `time_ms`"},
        // A bad value under the older name is named by the new one.
        {"auto_detect_rtu", R"({"port_name": "p", "unitId": 256})",
         "invalid args `unit_id` for command `auto_detect_rtu`: invalid value: integer `256`, expected u8"},
    };
    for (const ArgsCase& c : cases) {
        const Command* command = nullptr;
        // The row has to be a reference, since its address is kept after the loop. The address of
        // a copy would dangle as soon as its turn ended.
        for (const Command& row : d.table())
            if (row.name == c.command) command = &row;
        ASSERT_NE(command, nullptr) << c.command;
        auto args = json::parse(c.args);
        ASSERT_TRUE(args) << c.args;
        // Checks the arguments by themselves, without the command's body. No error comes back as
        // an empty optional, which value_or turns into the empty text that the table uses for
        // success.
        const auto error = command->check_args(*args);
        EXPECT_EQ(error.value_or(""), c.error) << c.command << " " << c.args;
    }
    // Run for real: the older name reaches the body, which answers from the state.
    auto r = test::call(d, "sim_lock_register", R"({"registerIndex": 0, "locked": true})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No profile loaded");
}

}  // namespace
}  // namespace qv
