// Key order and number forms of what goes to the page; the page and scripts read
// these objects by position as well as by name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "modbus/types/json_forms.hpp"

namespace {

using namespace qv::modbus;

TEST(JsonWriter, ModbusValueIsOneKeyObjectWithNullForNonFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        ModbusValue value;
        const char* text;
    };
    // JSON has no way to write NaN or infinity, so the number becomes null while the type key
    // stays; a reader can still tell a Float64 without a value from a Float32 without one. Widened
    // to double, 1.1f is about 1.10000002, and that tail must not show up in the text.
    for (const auto& c : {
             Case{1.5, R"({"Float64":1.5})"},
             Case{230.5, R"({"Float64":230.5})"},
             Case{nan, R"({"Float64":null})"},
             Case{-inf, R"({"Float64":null})"},
             Case{std::uint16_t{17}, R"({"Uint16":17})"},
             Case{std::int16_t{-5}, R"({"Int16":-5})"},
             Case{std::int32_t{-70000}, R"({"Int32":-70000})"},
             // Single precision goes out in its own shortest form.
             Case{1.1f, R"({"Float32":1.1})"},
             Case{std::numeric_limits<float>::quiet_NaN(), R"({"Float32":null})"},
         }) {
        EXPECT_EQ(to_json(c.value).dump(), c.text);
    }
    EXPECT_EQ(to_json(std::vector<ModbusValue>{}).dump(), "[]");
    EXPECT_EQ(to_json(std::vector<ModbusValue>{1.0, nan}).dump(), R"([{"Float64":1.0},{"Float64":null}])");
}

TEST(JsonWriter, Float32ReadsBackAsTheSameFloat) {
    // The list holds the largest finite float, the smallest subnormal one and values with no exact
    // binary form. 16777217 is 2^24 + 1, which a float cannot hold, so the literal is already
    // 16777216 before it is written.
    for (float f : {1.1f, 0.1f, 3.4028235e38f, 1e-45f, -123.456f, 16777217.0f}) {
        // The number is read as a double and narrowed afterwards, as a reader without single
        // precision would do it. The short text may differ from the float's exact value, but it
        // has to round back to the same float.
        double written = to_json(ModbusValue{f})["Float32"].get<double>();
        EXPECT_EQ(static_cast<float>(written), f);
    }
}

TEST(JsonWriter, LogEntriesKeepKeyOrder) {
    // Fields not set here show their defaults in the expected text: direction TX, outcome
    // "request", empty strings and zeros.
    TrafficLogEntry t;
    t.timestamp = 1700000000123;
    t.function_code = 3;
    t.data = "count=10";
    t.length = 10;
    EXPECT_EQ(to_json(t).dump(),
              R"({"timestamp":1700000000123,"direction":"TX","function_code":3,"address":0,"data":"count=10","length":10,)"
              R"("frame":"","unit_id":0,"transaction_id":0,"medium":"","outcome":"request","text":"","response_us":0})");
    // The initializer is positional, so a change in the field order of the struct has to be
    // followed here. In the frame, 0x83 is function 3 with the exception bit 0x80 set, and the 02
    // after it is the exception code; the bytes go out as two-digit hex separated by blanks.
    TrafficLogEntry rx{1, TrafficDirection::RX, 3, 2999, "Exception 02 Illegal Data Address", 0,
                       {0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x02}, 1, 1, "tcp", TrafficOutcome::Exception,
                       "Exception 02 Illegal Data Address: FC3 at 2999, 36 registers, unit 1", 812};
    EXPECT_EQ(to_json(rx).dump(),
              R"({"timestamp":1,"direction":"RX","function_code":3,"address":2999,)"
              R"("data":"Exception 02 Illegal Data Address","length":0,"frame":"00 01 00 00 00 03 01 83 02",)"
              R"("unit_id":1,"transaction_id":1,"medium":"tcp","outcome":"exception",)"
              R"("text":"Exception 02 Illegal Data Address: FC3 at 2999, 36 registers, unit 1","response_us":812})");

    MasterStats m;
    m.requests = 5;
    m.responses = 4;
    // Exception codes become two-digit upper-case hex keys, so 0x0B is written as "0B" and not as
    // 11.
    m.exceptions = {{0x02, 3}, {0x0B, 1}};
    // These are not six samples but the finished figures, in the order min, mean, max, p50, p95,
    // p99. Samples with these values would have a mean of 230, not the 200 expected below.
    m.response_us = {100, 200, 300, 190, 290, 300};
    EXPECT_EQ(to_json(m).dump(),
              R"({"requests":5,"responses":4,"exceptions":{"02":3,"0B":1},"timeouts":0,"errors":0,"retries":0,)"
              R"("reconnects":0,"response_us":{"min":100,"mean":200,"max":300,"p50":190,"p95":290,"p99":300}})");

    SlaveLogEntry s{0, 6, 5, 1, "Write single reg 5 = 1234", SlaveLogKind::Request, 3};
    EXPECT_EQ(to_json(s).dump(),
              R"({"timestamp":0,"function_code":6,"address":5,"quantity":1,"message":"Write single reg 5 = 1234",)"
              R"("kind":"request","unit_id":3})");
    // The same record is reused and only its kind changes, so a wrong text can come only from the
    // mapping of the kind.
    for (const auto& [kind, text] : std::vector<std::pair<SlaveLogKind, const char*>>{
             {SlaveLogKind::Request, "request"},
             {SlaveLogKind::Change, "change"},
             {SlaveLogKind::Error, "error"},
             {SlaveLogKind::Info, "info"}}) {
        s.kind = kind;
        EXPECT_EQ(to_json(s)["kind"], text);
    }
    // A record made without one is info, not taken for a master's request.
    EXPECT_EQ(to_json(SlaveLogEntry{0, 0, 0, 0, "Server stopped"})["kind"], "info");
}

TEST(JsonWriter, ScanResultHostnameNullWhenAbsent) {
    // The key stays in place with null when no name is known, so a reader by position finds three
    // members either way.
    EXPECT_EQ(to_json(ScanResult{"192.168.1.17", true, std::nullopt}).dump(),
              R"({"ip":"192.168.1.17","port_open":true,"hostname":null})");
    EXPECT_EQ(to_json(ScanResult{"192.168.1.1", false, "router"}).dump(),
              R"({"ip":"192.168.1.1","port_open":false,"hostname":"router"})");
}

TEST(JsonWriter, DeviceProfileUsesSnakeCaseAndReadsBack) {
    // The first register stops before the last two fields, which then show their defaults, an
    // empty role and writable false. The second sets both. Whole numbers in the floating-point
    // fields keep their fraction, so 10 is written as 10.0.
    SimDeviceProfile p{"pm", "Acme", "PM1", "meter", 100,
                       {{"E", "kWh", "energy", 10, 0, 0, 0, true, 0.25, false},
                        {"P", "kW", "power", 2.5, 0, 5, 0.1, false, 0, true, "power_limit", true}}};
    qv::Json j = to_json(p);
    EXPECT_EQ(j.dump(),
              R"({"id":"pm","manufacturer":"Acme","model":"PM1","description":"meter","base_address":100,"registers":[)"
              R"({"name":"E","unit":"kWh","description":"energy","initial":10.0,"min":0.0,"max":0.0,"drift":0.0,)"
              R"("is_counter":true,"counter_rate":0.25,"locked":false,"role":"","writable":false},)"
              R"({"name":"P","unit":"kW","description":"power","initial":2.5,"min":0.0,"max":5.0,"drift":0.1,)"
              R"("is_counter":false,"counter_rate":0.0,"locked":true,"role":"power_limit","writable":true}]})");

    // The profile is read from the dumped text rather than from j, so the parser and the reader
    // are tested along with the writer. Members that differ from their defaults are checked,
    // because a field the reader skipped would otherwise go unnoticed.
    auto back = qv::json::read_text<SimDeviceProfile>(j.dump());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->base_address, 100);
    ASSERT_EQ(back->registers.size(), 2u);
    EXPECT_EQ(back->registers[0].counter_rate, 0.25);
    EXPECT_TRUE(back->registers[1].locked);
    EXPECT_EQ(back->registers[1].drift, 0.1);
    EXPECT_EQ(back->registers[1].role, "power_limit");
    EXPECT_TRUE(back->registers[1].writable);
}

TEST(JsonWriter, EnumTexts) {
    // These texts are compared by content; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(to_text(RegisterType::Int16), "int16");
    EXPECT_STREQ(to_text(RegisterType::Float64), "float64");
    EXPECT_STREQ(to_text(Endianness::Swapped), "swapped");
    EXPECT_EQ(default_bind_addr(), "0.0.0.0");
    EXPECT_EQ(default_register_area(), "holding");
}

}  // namespace
