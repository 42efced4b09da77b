// The reader's messages reach the page verbatim, so they are pinned here case by case.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "modbus/types/json_forms.hpp"
#include "platform/json/field_table.hpp"

namespace {

using namespace qv;
using namespace qv::modbus;

// "ok" when text reads as T, else the reader's message.
template <typename T>
std::string outcome(std::string_view text) {
    // Parsing and reading are both inside read_text, so a row goes from JSON text to message in
    // one call.
    auto r = json::read_text<T>(text);
    // The value that was read is dropped here. An "ok" row shows only that the text was accepted;
    // the JsonReaderValues tests check what it was read into.
    return r ? std::string("ok") : r.error();
}

// One row of a message table. Every outcome<T> has the same signature whatever T is, so a plain
// function pointer lets one table mix target types, as Primitives does.
struct Case {
    std::string (*read)(std::string_view);
    // Plain pointers, so a row must be given string literals or other text that outlives the
    // table. Rows joined together at run time use OwnedCase in SimRecords instead.
    const char* input;
    const char* expected;
};

// The tail of both kinds of register type error, after "expected ". The order of the names is part
// of the pinned text, so adding or moving a type in the reader's list means changing this line
// too.
const char* const kTypeList = "one of `int16`, `uint16`, `int32`, `float32`, `float64`, `bool`, `uint32`, `int64`, `uint64`";

// Runs the rows in order and carries on after a mismatch, so one run shows every message that
// changed.
void run_table(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The left side is a std::string, so the comparison is by content and not by pointer. The
        // input is printed because all rows fail at this same source line.
        EXPECT_EQ(c.read(c.input), c.expected) << "input: " << c.input;
    }
}

// Two refusals are kept apart. A wrong JSON kind is an "invalid type", while an integer that
// doesn't fit the target is an "invalid value", so 65536 for a u16 is a bad value but "abc" is a
// bad type. A number written with a point or exponent counts as floating point even when it is
// whole: 1e2 is refused for a u16 and shown as `100.0`. An optional string names its inner type,
// "a string", in the message.
TEST(JsonReaderMessages, Primitives) {
    run_table({
        {outcome<double>, "null", "invalid type: null, expected f64"},
        {outcome<double>, "\"1.5\"", "invalid type: string \"1.5\", expected f64"},
        {outcome<std::uint16_t>, "\"abc\"", "invalid type: string \"abc\", expected u16"},
        {outcome<std::uint16_t>, "-1", "invalid value: integer `-1`, expected u16"},
        {outcome<std::uint16_t>, "65536", "invalid value: integer `65536`, expected u16"},
        {outcome<std::uint16_t>, "1.0", "invalid type: floating point `1.0`, expected u16"},
        {outcome<std::uint16_t>, "1e2", "invalid type: floating point `100.0`, expected u16"},
        {outcome<std::uint8_t>, "1.5", "invalid type: floating point `1.5`, expected u8"},
        {outcome<std::uint8_t>, "true", "invalid type: boolean `true`, expected u8"},
        {outcome<std::uint8_t>, "256", "invalid value: integer `256`, expected u8"},
        {outcome<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {outcome<std::uint64_t>, "-9223372036854775808",
         "invalid value: integer `-9223372036854775808`, expected u64"},
        {outcome<std::uint64_t>, "[]", "invalid type: sequence, expected u64"},
        {outcome<bool>, "1", "invalid type: integer `1`, expected a boolean"},
        {outcome<bool>, "\"true\"", "invalid type: string \"true\", expected a boolean"},
        {outcome<std::string>, "{}", "invalid type: map, expected a string"},
        {outcome<std::string>, "12.5", "invalid type: floating point `12.5`, expected a string"},
        {outcome<std::optional<std::string>>, "false", "invalid type: boolean `false`, expected a string"},
        {outcome<std::vector<ModbusTag>>, "{}", "invalid type: map, expected a sequence"},
        // Quotes and control characters are escaped so the message stays one line.
        {outcome<std::uint16_t>, R"("a\"b\nc")", R"(invalid type: string "a\"b\nc", expected u16)"},
    });
}

// `host` is a second spelling of `ip`: both fill one field, so giving both, in either order, is a
// duplicate, reported under `ip`. Session numbers pass two checks in turn, first the integer type
// and then the range. For timeout_ms, -1 fails as "expected u32", while 19 is a valid u32 and
// fails as "expected an integer from 20 to 60000". The range ends 20 and 60000 are themselves
// accepted.
TEST(JsonReaderMessages, ModbusConfig) {
    using R = ModbusConfig;
    run_table({
        {outcome<R>, "{}", "missing field `ip`"},
        {outcome<R>, R"({"port":502,"unit_id":1})", "missing field `ip`"},
        {outcome<R>, R"({"ip":"10.0.0.1","host":"10.0.0.2"})", "duplicate field `ip`"},
        {outcome<R>, R"({"host":"10.0.0.1","ip":"10.0.0.2"})", "duplicate field `ip`"},
        {outcome<R>, R"({"host":"a","host":"b"})", "duplicate field `ip`"},
        {outcome<R>, R"({"ip":"a","port":1,"port":2})", "duplicate field `port`"},
        {outcome<R>, R"({"ip":"a","port":-1})", "invalid value: integer `-1`, expected u16"},
        {outcome<R>, R"({"ip":"a","port":65536})", "invalid value: integer `65536`, expected u16"},
        {outcome<R>, R"({"ip":"a","port":"502"})", "invalid type: string \"502\", expected u16"},
        {outcome<R>, R"({"ip":"a","unit_id":256})", "invalid value: integer `256`, expected u8"},
        {outcome<R>, R"({"ip":"a","unit_id":1.0})", "invalid type: floating point `1.0`, expected u8"},
        {outcome<R>, R"({"ip":"a","interval_ms":-5})", "invalid value: integer `-5`, expected u64"},
        {outcome<R>, R"({"ip":"a","endianness":"Big"})",
         "unknown variant `Big`, expected one of `big`, `little`, `swapped`, `little_swapped`"},
        {outcome<R>, R"({"ip":"a","endianness":"middle"})",
         "unknown variant `middle`, expected one of `big`, `little`, `swapped`, `little_swapped`"},
        {outcome<R>, R"({"ip":"a","endianness":0})",
         "invalid type: integer `0`, expected one of `big`, `little`, `swapped`, `little_swapped`"},
        {outcome<R>, R"({"ip":5})", "invalid type: integer `5`, expected a string"},
        {outcome<R>, R"({"ip":null})", "invalid type: null, expected a string"},
        {outcome<R>, R"({"ip":"a","id":5})", "invalid type: integer `5`, expected a string"},
        {outcome<R>, R"({"ip":"a","bind_addr":[]})", "invalid type: sequence, expected a string"},
        // Members are read in document order before absent fields are looked for.
        {outcome<R>, R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
        {outcome<R>, R"({"ip":"a","port":"x","port":1})", "invalid type: string \"x\", expected u16"},
        {outcome<R>, "\"10.0.0.1\"", "invalid type: string \"10.0.0.1\", expected struct ModbusConfig"},
        {outcome<R>, "null", "invalid type: null, expected struct ModbusConfig"},
        {outcome<R>, "7", "invalid type: integer `7`, expected struct ModbusConfig"},
        // Array form: id holds its place (null allowed), ip is needed, the rest may be left off.
        {outcome<R>, "[]", "invalid length 0, expected struct ModbusConfig with 14 elements"},
        {outcome<R>, "[null]", "invalid length 1, expected struct ModbusConfig with 14 elements"},
        {outcome<R>, R"(["10.0.0.1"])", "invalid length 1, expected struct ModbusConfig with 14 elements"},
        {outcome<R>, R"([null,"a",502,1,1000,"big",null,"multiple",5000,0,true,3,10,null,1])",
         "invalid length 15, expected fewer elements in array"},
        // TLS settings: an object of file names, each a string.
        {outcome<R>, R"({"ip":"a","tls":{"ca_file":"ca.pem","server_fingerprint":"AB"}})", "ok"},
        {outcome<R>, R"({"ip":"a","tls":{"ca_file":5}})", "invalid type: integer `5`, expected a string"},
        {outcome<R>, R"({"ip":"a","tls":"ca.pem"})", "invalid type: string \"ca.pem\", expected struct TlsSettings"},
        // The session's settings, each within its range.
        {outcome<R>, R"({"ip":"a","timeout_ms":19})", "invalid value: integer `19`, expected an integer from 20 to 60000"},
        {outcome<R>, R"({"ip":"a","timeout_ms":60001})",
         "invalid value: integer `60001`, expected an integer from 20 to 60000"},
        {outcome<R>, R"({"ip":"a","timeout_ms":20})", "ok"},
        {outcome<R>, R"({"ip":"a","timeout_ms":60000})", "ok"},
        {outcome<R>, R"({"ip":"a","timeout_ms":-1})", "invalid value: integer `-1`, expected u32"},
        {outcome<R>, R"({"ip":"a","timeout_ms":"5000"})", "invalid type: string \"5000\", expected u32"},
        {outcome<R>, R"({"ip":"a","retries":6})", "invalid value: integer `6`, expected an integer from 0 to 5"},
        {outcome<R>, R"({"ip":"a","retries":5})", "ok"},
        {outcome<R>, R"({"ip":"a","retries":1.5})", "invalid type: floating point `1.5`, expected u8"},
        {outcome<R>, R"({"ip":"a","auto_reconnect":1})", "invalid type: integer `1`, expected a boolean"},
        {outcome<R>, R"({"ip":"a","lost_after_timeouts":0})",
         "invalid value: integer `0`, expected an integer from 1 to 100"},
        {outcome<R>, R"({"ip":"a","reconnect_max_s":0})", "invalid value: integer `0`, expected an integer from 1 to 300"},
        {outcome<R>, R"({"ip":"a","reconnect_max_s":301})",
         "invalid value: integer `301`, expected an integer from 1 to 300"},
        {outcome<R>, R"({"ip":"a","reconnect_max_s":1})", "ok"},
        {outcome<R>, R"({"ip":"a","reconnect_max_s":300})", "ok"},
        {outcome<R>, R"({"ip":"a","reconnect_max_s":2.5})", "invalid type: floating point `2.5`, expected u16"},
        {outcome<R>, R"({"ip":"a","retries":1,"retries":2})", "duplicate field `retries`"},
        {outcome<R>, R"([null,"a",-1])", "invalid value: integer `-1`, expected u16"},
        {outcome<R>, R"([null,"a"])", "ok"},
    });
}

// Absent fields are looked for in a fixed order, name before address, so {} reports name alone.
// Having a default doesn't make a field nullable: scale and register_area may be left out, but an
// explicit null is refused with the type they expect.
TEST(JsonReaderMessages, ModbusTag) {
    using R = ModbusTag;
    // The array form has 7 places, so 8 elements are too many. One element is too few because
    // address, the second place, has no default.
    run_table({
        {outcome<R>, "{}", "missing field `name`"},
        {outcome<R>, R"({"address":1})", "missing field `name`"},
        {outcome<R>, R"({"name":"T1"})", "missing field `address`"},
        {outcome<R>, R"({"name":"T1","address":70000})", "invalid value: integer `70000`, expected u16"},
        {outcome<R>, R"({"name":"T1","address":40001.5})", "invalid type: floating point `40001.5`, expected u16"},
        {outcome<R>, R"({"name":"T1","address":1,"name":"T2"})", "duplicate field `name`"},
        {outcome<R>, R"({"name":"T1","address":1,"scale":"2"})", "invalid type: string \"2\", expected f64"},
        {outcome<R>, R"({"name":"T1","address":1,"scale":null})", "invalid type: null, expected f64"},
        {outcome<R>, R"({"name":"T1","address":1,"register_area":null})", "invalid type: null, expected a string"},
        {outcome<R>, "[\"T1\"]", "invalid length 1, expected struct ModbusTag with 7 elements"},
        {outcome<R>, R"(["T1",1,"int16",1.0,"input",null,null,"x"])", "invalid length 8, expected fewer elements in array"},
        {outcome<R>, "true", "invalid type: boolean `true`, expected struct ModbusTag"},
    });
}

// A name that differs only in case, such as Float32 for float32, is refused, and the message
// repeats it as it was written.
TEST(JsonReaderMessages, RegisterTypeNamesAreLowerCaseOnly) {
    for (const char* bad : {"Float32", "FLOAT32", "string", "float", ""}) {
        // The name is pasted into the JSON unescaped, so entries in this list must not hold quotes
        // or backslashes. The leading std::string is needed because two character pointers can't
        // be joined with +.
        std::string text = std::string(R"({"name":"T1","address":1,"type":")") + bad + "\"}";
        EXPECT_EQ(outcome<ModbusTag>(text), std::string("unknown variant `") + bad + "`, expected " + kTypeList);
    }
    // A number is a type error and is not taken as a position in the list, although the entry at
    // index 3 would be float32.
    EXPECT_EQ(outcome<RegisterType>("3"), std::string("invalid type: integer `3`, expected ") + kTypeList);
}

// Every field has a default, which is why "[]" is "ok" and no row expects a missing field. The
// array form has eight places, so the row with nine elements is refused. Repeating a key is an
// error even when both values are equal, as with port given as 1 twice.
TEST(JsonReaderMessages, SlaveConfig) {
    using R = SlaveConfig;
    run_table({
        {outcome<R>, R"({"unit_id":256})", "invalid value: integer `256`, expected u8"},
        {outcome<R>, R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
        {outcome<R>, R"({"port":65536})", "invalid value: integer `65536`, expected u16"},
        {outcome<R>, R"({"register_count":65536})", "invalid value: integer `65536`, expected u16"},
        {outcome<R>, R"({"register_count":1.5})", "invalid type: floating point `1.5`, expected u16"},
        {outcome<R>, R"({"port":1,"port":1})", "duplicate field `port`"},
        {outcome<R>, R"({"bind_addr":null})", "invalid type: null, expected a string"},
        {outcome<R>, R"({"bind_addr":0})", "invalid type: integer `0`, expected a string"},
        {outcome<R>, R"({"answer_any_unit":1})", "invalid type: integer `1`, expected a boolean"},
        {outcome<R>, R"([502,1,100,"0.0.0.0",false])", "ok"},
        {outcome<R>, R"({"allowed_masters":"127.0.0.1"})", "invalid type: string \"127.0.0.1\", expected a sequence"},
        {outcome<R>, R"({"allowed_masters":[1]})", "invalid type: integer `1`, expected a string"},
        {outcome<R>, R"({"read_only":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {outcome<R>, R"([502,1,100,"0.0.0.0",false,["::1"],true])", "ok"},
        {outcome<R>, R"([502,1,100,"0.0.0.0",true,[],false,null,5])", "invalid length 9, expected fewer elements in array"},
        {outcome<R>, R"({"tls":{"require_client_cert":"no"}})", "invalid type: string \"no\", expected a boolean"},
        {outcome<R>, "\"x\"", "invalid type: string \"x\", expected struct SlaveConfig"},
        {outcome<R>, "[]", "ok"},
    });
}

// Both simulator records, with the definition also nested inside the profile's register list. A
// definition needs its first nine fields: the array with 8 elements stops just before counter_rate
// and is refused by length, and the object form without it gets "missing field `counter_rate`".
TEST(JsonReaderMessages, SimRecords) {
    // The first seven members of a definition, ending in a comma so that each row can add its own
    // is_counter and counter_rate. The text is not valid JSON by itself.
    const std::string def = R"("name":"P","unit":"kW","description":"d","initial":1,"min":0,"max":2,"drift":0.1,)";
    // A complete definition with the optional members left out. It stands first in the nested list
    // row, so the error there can come only from the second entry.
    const std::string full = "{" + def + R"("is_counter":false,"counter_rate":0})";
    // Same shape as Case but owning its strings. These inputs are built with +, and a const char*
    // into such a temporary would dangle as soon as the row was made.
    struct OwnedCase {
        std::string (*read)(std::string_view);
        std::string input;
        std::string expected;
    };
    const std::vector<OwnedCase> cases = {
        {outcome<SimRegisterDef>, "{" + def + R"("is_counter":false})", "missing field `counter_rate`"},
        {outcome<SimRegisterDef>, "{}", "missing field `name`"},
        {outcome<SimRegisterDef>, R"({"name":"P","description":"d"})", "missing field `unit`"},
        {outcome<SimRegisterDef>, "{" + def + R"("is_counter":1,"counter_rate":0})",
         "invalid type: integer `1`, expected a boolean"},
        {outcome<SimRegisterDef>, "{" + def + R"("is_counter":true,"counter_rate":0,"locked":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {outcome<SimRegisterDef>, "{" + def + R"("is_counter":true,"is_counter":true,"counter_rate":0})",
         "duplicate field `is_counter`"},
        {outcome<SimRegisterDef>, "{" + def + R"("is_counter":true,"counter_rate":"fast"})",
         "invalid type: string \"fast\", expected f64"},
        {outcome<SimRegisterDef>, R"(["P","kW","d",1,0,2,0.1,false])",
         "invalid length 8, expected struct SimRegisterDef with 12 elements"},
        {outcome<SimRegisterDef>, R"(["P","kW","d",1,0,2,0.1,false,0,false,"",true,1])",
         "invalid length 13, expected fewer elements in array"},
        {outcome<SimRegisterDef>, "3.25", "invalid type: floating point `3.25`, expected struct SimRegisterDef"},
        {outcome<SimDeviceProfile>, R"({"id":"x","manufacturer":"m","model":"m","description":"d","registers":[]})",
         "missing field `base_address`"},
        {outcome<SimDeviceProfile>,
         R"({"id":"x","manufacturer":"m","model":"m","description":"d","base_address":65536,"registers":[]})",
         "invalid value: integer `65536`, expected u16"},
        {outcome<SimDeviceProfile>,
         R"({"id":"x","manufacturer":"m","model":"m","description":"d","base_address":-1,"registers":[]})",
         "invalid value: integer `-1`, expected u16"},
        {outcome<SimDeviceProfile>,
         R"({"id":"x","manufacturer":"m","model":"m","description":"d","base_address":0,"registers":{}})",
         "invalid type: map, expected a sequence"},
        // A bad definition inside the list is reported with its own message.
        {outcome<SimDeviceProfile>,
         R"({"id":"x","manufacturer":"m","model":"m","description":"d","base_address":0,"registers":[)" + full +
             ",{" + def + R"("is_counter":true}]})",
         "missing field `counter_rate`"},
        {outcome<SimDeviceProfile>, R"(["x","m","m","d",0])",
         "invalid length 5, expected struct SimDeviceProfile with 6 elements"},
        {outcome<SimDeviceProfile>, R"(["x","m","m","d",0,[],null])",
         "invalid length 7, expected fewer elements in array"},
    };
    // run_table takes Case rows, so its loop is repeated here for OwnedCase.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << "input: " << c.input;
}

// Pins the default of each field checked below, with the address given through the `host`
// spelling. A changed default alters how existing short configs behave, so it should fail here
// first.
TEST(JsonReaderValues, ConfigWithOnlyHostTakesDefaults) {
    auto r = json::read_text<ModbusConfig>(R"({"host":"192.168.1.10"})");
    // ASSERT and not EXPECT: after a failed read there is no value behind r->, so the test has to
    // stop here and show the reader's message.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->ip, "192.168.1.10");
    EXPECT_EQ(r->port, 502);
    EXPECT_EQ(r->unit_id, 1);
    EXPECT_EQ(r->interval_ms, 1000u);
    EXPECT_EQ(r->endianness, Endianness::Big);
    EXPECT_FALSE(r->id);
    EXPECT_FALSE(r->bind_addr);
    // The session defaults lie inside the ranges pinned in the ModbusConfig table: 5000 in 20 to
    // 60000, 0 retries in 0 to 5, 3 in 1 to 100 and 10 in 1 to 300.
    EXPECT_EQ(r->timeout_ms, 5000u);
    EXPECT_EQ(r->retries, 0);
    EXPECT_TRUE(r->auto_reconnect);
    EXPECT_EQ(r->lost_after_timeouts, 3);
    EXPECT_EQ(r->reconnect_max_s, 10);
}

TEST(JsonReaderValues, ConfigFullObjectIgnoresUnknownKeysAndNullOptionals) {
    // Must be alive before the read. It is not passed to read_text, yet it holds the skipped keys
    // afterwards.
    json::IgnoredKeys ignored;
    auto r = json::read_text<ModbusConfig>(
        R"({"id":null,"ip":"[::1]","port":1502,"unit_id":255,"interval_ms":18446744073709551615,)"
        R"("endianness":"swapped","bind_addr":null,"timeout_ms":3000,"retries":2,"auto_reconnect":false,"poll_interval_ms":250})");
    ASSERT_TRUE(r) << r.error();
    // For an optional field, null means the same as leaving it out, unlike for ip, where null is a
    // type error.
    EXPECT_FALSE(r->id);
    EXPECT_EQ(r->ip, "[::1]");
    EXPECT_EQ(r->port, 1502);
    EXPECT_EQ(r->unit_id, 255);
    // The largest 64-bit unsigned value, 2^64 - 1. It has to stay an integer all the way, since a
    // double can't hold it and would round it up to 2^64.
    EXPECT_EQ(r->interval_ms, 18446744073709551615ull);
    EXPECT_EQ(r->endianness, Endianness::Swapped);
    EXPECT_FALSE(r->bind_addr);
    // Ignored, but noted where someone asks: the page-calls check stands on it.
    EXPECT_EQ(r->timeout_ms, 3000u);
    EXPECT_EQ(r->retries, 2);
    EXPECT_FALSE(r->auto_reconnect);
    // The whole list is compared, so this also shows that the null id and bind_addr are not
    // counted as ignored. Each note carries the struct's name before the key.
    EXPECT_EQ(ignored.keys(), (std::vector<std::string>{"struct ModbusConfig: `poll_interval_ms`"}));
}

// Places missing at the end of an array take the same defaults as absent members of an object.
TEST(JsonReaderValues, ConfigArrayForms) {
    // The shortest accepted form: id comes first and may be null, but it can't be skipped, because
    // ip is found by being second.
    auto shortest = json::read_text<ModbusConfig>(R"([null,"10.0.0.1"])");
    ASSERT_TRUE(shortest) << shortest.error();
    EXPECT_EQ(shortest->ip, "10.0.0.1");
    EXPECT_EQ(shortest->port, 502);
    EXPECT_EQ(shortest->endianness, Endianness::Big);

    // Seven of the 14 places, ending at bind_addr. The values differ from the defaults, so a field
    // read from the wrong place would show up.
    auto full = json::read_text<ModbusConfig>(R"(["dev-1","10.0.0.2",15020,7,250,"little","0.0.0.0"])");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->id, std::optional<std::string>("dev-1"));
    EXPECT_EQ(full->ip, "10.0.0.2");
    EXPECT_EQ(full->port, 15020);
    EXPECT_EQ(full->unit_id, 7);
    EXPECT_EQ(full->interval_ms, 250u);
    EXPECT_EQ(full->endianness, Endianness::Little);
    EXPECT_EQ(full->bind_addr, std::optional<std::string>("0.0.0.0"));
}

// The reader keeps the address as written: 40001 stays 40001 and is not turned into an offset
// within a register area.
TEST(JsonReaderValues, TagDefaultsAndScale) {
    auto tag = json::read_text<ModbusTag>(R"({"name":"T1","address":40001})");
    ASSERT_TRUE(tag) << tag.error();
    EXPECT_EQ(tag->name, "T1");
    EXPECT_EQ(tag->address, 40001);
    EXPECT_EQ(tag->type, RegisterType::Uint16);
    EXPECT_EQ(tag->scale, 1.0);
    EXPECT_EQ(tag->register_area, "holding");

    // Object and array forms may be mixed in one list, since each entry is read independently. The
    // second entry stops after scale, its fourth place, so register_area falls back to "holding".
    auto scaled = json::read_text<std::vector<ModbusTag>>(
        R"([{"name":"a","address":0,"scale":2,"type":"float64","register_area":"input"},)"
        R"(["b",65535,"int32",-0.5]])");
    ASSERT_TRUE(scaled) << scaled.error();
    ASSERT_EQ(scaled->size(), 2u);
    // An integer is accepted where a double is wanted, so 2 reads as 2.0. The reverse is refused:
    // 1.0 is not accepted for a u16.
    EXPECT_EQ((*scaled)[0].scale, 2.0);
    EXPECT_EQ((*scaled)[0].type, RegisterType::Float64);
    EXPECT_EQ((*scaled)[0].register_area, "input");
    EXPECT_EQ((*scaled)[1].address, 65535);
    EXPECT_EQ((*scaled)[1].type, RegisterType::Int32);
    // -0.5 is exact in binary, so comparing doubles with == is sound here.
    EXPECT_EQ((*scaled)[1].scale, -0.5);
    EXPECT_EQ((*scaled)[1].register_area, "holding");
}

// Writing and reading must share one spelling: what to_text gives for a value, put in quotes, has
// to read back as that same value.
TEST(JsonReaderValues, EveryEnumTextReadsBack) {
    for (auto t : {RegisterType::Int16, RegisterType::Uint16, RegisterType::Int32, RegisterType::Float32,
                   RegisterType::Float64}) {
        // The quotes turn the bare name into a JSON string. Without them the text would not parse
        // at all.
        auto r = json::read_text<RegisterType>(std::string("\"") + to_text(t) + "\"");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, t);
    }
    for (auto e : {Endianness::Big, Endianness::Little, Endianness::Swapped}) {
        auto r = json::read_text<Endianness>(std::string("\"") + to_text(e) + "\"");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, e);
    }
}

// An empty object, an empty array and an object with just an unknown key all have to give the same
// defaults.
TEST(JsonReaderValues, SlaveConfigDefaultsAndArrayPrefix) {
    for (const char* text : {"{}", "[]", R"({"unknown":true})"}) {
        auto r = json::read_text<SlaveConfig>(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
        EXPECT_EQ(r->port, 502);
        EXPECT_EQ(r->unit_id, 1);
        EXPECT_EQ(r->register_count, 100);
        EXPECT_EQ(r->bind_addr, "0.0.0.0");
    }
    // Elements fill fields from the front, so 1502 is the port and 3 the unit id, and
    // register_count keeps its default of 100.
    auto prefix = json::read_text<SlaveConfig>("[1502,3]");
    ASSERT_TRUE(prefix) << prefix.error();
    EXPECT_EQ(prefix->port, 1502);
    EXPECT_EQ(prefix->unit_id, 3);
    EXPECT_EQ(prefix->register_count, 100);

    // Limits of the integer types themselves. The reader sets no narrower range on these fields,
    // so port 0, unit id 255 and 65535 registers all pass, unlike the ranged session fields of
    // ModbusConfig.
    auto edges = json::read_text<SlaveConfig>(R"({"port":0,"unit_id":255,"register_count":65535,"bind_addr":"::"})");
    ASSERT_TRUE(edges) << edges.error();
    EXPECT_EQ(edges->port, 0);
    EXPECT_EQ(edges->unit_id, 255);
    EXPECT_EQ(edges->register_count, 65535);
    EXPECT_EQ(edges->bind_addr, "::");
}

// locked is the tenth place of the array form, right after the nine needed ones, and is false when
// left out.
TEST(JsonReaderValues, SimRegisterDefLockedIsOptional) {
    auto nine = json::read_text<SimRegisterDef>(R"(["E","kWh","energy",10,0,0,0,true,0.25])");
    ASSERT_TRUE(nine) << nine.error();
    EXPECT_TRUE(nine->is_counter);
    EXPECT_EQ(nine->counter_rate, 0.25);
    EXPECT_FALSE(nine->locked);

    // The same array with one more element, so the change in locked can come only from that
    // element.
    auto ten = json::read_text<SimRegisterDef>(R"(["E","kWh","energy",10,0,0,0,true,0.25,true])");
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_TRUE(ten->locked);

    // The object form without locked. Whole numbers such as 230 fill double fields, and the
    // unknown `note` key doesn't fail the read.
    auto obj = json::read_text<SimRegisterDef>(
        R"({"name":"V","unit":"V","description":"volts","initial":230,"min":-1.5,"max":250,)"
        R"("drift":0.5,"is_counter":false,"counter_rate":0,"note":"extra keys are fine"})");
    ASSERT_TRUE(obj) << obj.error();
    EXPECT_EQ(obj->unit, "V");
    EXPECT_EQ(obj->initial, 230.0);
    EXPECT_EQ(obj->min, -1.5);
    EXPECT_FALSE(obj->locked);
}

// The registers member has to be present, but its list may be empty.
TEST(JsonReaderValues, SimDeviceProfileWithEmptyAndFilledRegisters) {
    auto empty = json::read_text<SimDeviceProfile>(
        R"({"id":"pm","manufacturer":"Acme","model":"PM1","description":"meter","base_address":65535,"registers":[]})");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->base_address, 65535);
    EXPECT_TRUE(empty->registers.empty());

    // Array forms nest: the sixth element is the list of registers, and each register is itself an
    // array with its own length. The first has nine elements and the second ten, so only the
    // second sets locked.
    auto filled = json::read_text<SimDeviceProfile>(
        R"(["pm","Acme","PM1","meter",100,[["E","kWh","e",1,0,0,0,true,1],["P","kW","p",2,0,5,0.1,false,0,true]]])");
    ASSERT_TRUE(filled) << filled.error();
    ASSERT_EQ(filled->registers.size(), 2u);
    EXPECT_EQ(filled->registers[0].name, "E");
    EXPECT_TRUE(filled->registers[1].locked);
}

// The page sees these texts exactly as the command layer wraps them.
TEST(JsonReaderArguments, CommandLayerWrapsTheReaderMessage) {
    // Gives the whole arguments object to decode_argument, which finds the key itself, and returns
    // its error text or "ok". The target type is always double here, and "write_tag" is passed
    // only as the command's name, so no command is run.
    auto decode = [](std::string_view args_text, std::string_view key) {
        auto args = json::parse(args_text);
        // ASSERT_TRUE can't be used because it returns nothing, while this lambda returns a
        // string. *args is read next whatever the outcome, so every args_text below must be
        // well-formed JSON.
        EXPECT_TRUE(args) << args.error();
        std::optional<double> out;
        auto err = detail::decode_argument<double>("write_tag", key, *args, out);
        return err ? *err : std::string("ok");
    };
    // The key is there but holds null, so the reader's own type message follows the prefix that
    // names the argument and the command.
    EXPECT_EQ(decode(R"({"value":null})", "value"),
              "invalid args `value` for command `write_tag`: invalid type: null, expected f64");
    // The parser itself lets a repeated key through and keeps both members, so the duplicate is
    // noticed only when the argument is decoded.
    EXPECT_EQ(decode(R"({"value":1,"value":2})", "value"),
              "invalid args `value` for command `write_tag`: duplicate field `value`");
    // An absent key gets its own wording, which names both command and key, in place of the
    // reader's "missing field" text. Compare the null case above, where the key is present.
    EXPECT_EQ(decode(R"({"tag":{}})", "value"),
              "invalid args `value` for command `write_tag`: command write_tag missing required key value");
    // Other members of the arguments object don't matter to this key, and the integer -3 is
    // accepted as a double.
    EXPECT_EQ(decode(R"({"value":-3,"extra":true})", "value"), "ok");
}

}  // namespace
