// The master session's data areas, types and write functions against an independent
// slave (Debian's pymodbus): each area read with its own function at low and high
// offsets, coils written with function 5, read-only areas refused unsent, values of
// every type in every word order as pymodbus's payload builder lays them out, per-tag
// unit and word order, and the single-register write for devices that refuse 16.
#include <cstdio>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "modbus/types/json_forms.hpp"
#include "support/master_session.hpp"
#include "support/pymodbus_slave.hpp"

namespace qv {
namespace {

using modbus::Endianness;
using modbus::ModbusValue;
using modbus::RegisterType;
using test::make_tag;
using test::numbers_are;
using test::Traffic;
using namespace std::chrono_literals;

// Four upper-case digits with leading zeros, the way the traffic log writes a word: 4000 becomes
// 0FA0 and 3069 becomes 0BFD. The buffer has room for those and the terminating zero.
std::string fmt_hex(int word) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", word);
    return buf;
}

// The first and the last address a 16-bit field can hold, and two in between that look like the
// traditional 3xxxx and 4xxxx register numbers. They must go out as plain offsets, with nothing
// subtracted. Only 0 is even, which decides the discrete inputs in the plan.
constexpr std::uint16_t kOffsets[] = {0, 30769, 40001, 65535};
// Runs parallel to kEndiannesses: the same index must mean the same word order in both, since the
// plan is written with one and the tags are set with the other.
constexpr const char* kOrders[] = {"big", "little", "swapped", "little_swapped"};
constexpr Endianness kEndiannesses[] = {Endianness::Big, Endianness::Little, Endianness::Swapped,
                                        Endianness::LittleSwapped};

struct Typed {
    RegisterType type;
    const char* value;  // as the peer's plan and the page write it
    // Types of up to 32 bits are expected as a double, which holds their values exactly. The
    // 64-bit integers keep their own type: 9007199254740993 is 2^53 + 1, and a double would turn
    // it into 9007199254740992. For the same reason their text in the plan is a quoted string.
    ModbusValue expected;
};
const Typed kTyped[] = {
    {RegisterType::Int16, "-12345", ModbusValue{-12345.0}},
    {RegisterType::Uint16, "54321", ModbusValue{54321.0}},
    {RegisterType::Int32, "-123456789", ModbusValue{-123456789.0}},
    {RegisterType::Uint32, "4000000000", ModbusValue{4000000000.0}},
    {RegisterType::Float32, "-1234.5678", ModbusValue{static_cast<double>(-1234.5678f)}},
    {RegisterType::Int64, "\"-9007199254740993\"", ModbusValue{std::int64_t{-9007199254740993}}},
    {RegisterType::Uint64, "\"18446744073709551615\"", ModbusValue{std::uint64_t{18446744073709551615u}}},
    {RegisterType::Float64, "123456.789", ModbusValue{123456.789}},
};
constexpr std::uint16_t kTypedBase = 1000;  // 32 registers per word order, 4 per type

// Coils, discrete inputs, input and holding registers each hold 1000 + area * 100 + i
// (bits: i odd) at every offset of kOffsets; typed values per order from kTypedBase.
std::string plan(const std::string& extra = "") {
    std::string holding, input, coils, discrete;
    // The seed tells the areas apart: at 40001 the holding register has 3001, the input register
    // 4001, the coil is 1 and the discrete input 0. A read that went to the wrong area would
    // therefore show up in the value as well as in the function code.
    for (std::uint16_t at : kOffsets) {
        const std::string a = std::to_string(at);
        holding += R"({"at":)" + a + R"(,"words":[)" + std::to_string(3000 + at % 100) + "]},";
        input += R"({"at":)" + a + R"(,"words":[)" + std::to_string(4000 + at % 100) + "]},";
        coils += R"({"at":)" + a + R"(,"bits":[1]},)";
        discrete += R"({"at":)" + a + R"(,"bits":[)" + (at % 2 ? "0" : "1") + "]},";
    }
    // Each order takes 8 types times 4 registers, so the block runs from 1000 to 1127. Float32
    // (index 4) in little_swapped (index 3) starts at 1000 + 96 + 16 = 1112. Types shorter than
    // four registers leave a gap behind them.
    for (int o = 0; o < 4; ++o)
        for (int t = 0; t < 8; ++t)
            holding += R"({"at":)" + std::to_string(kTypedBase + 32 * o + 4 * t) + R"(,"type":")" +
                       modbus::to_text(kTyped[t].type) + R"(","order":")" + kOrders[o] + R"(","value":)" +
                       kTyped[t].value + "},";
    // 2001 coils from 10000, every third on.
    coils += R"({"at":10000,"bits":[)";
    // Coil 10000 is set, 10001 and 10002 are not, and so on. The last one, 12000, has i = 2000,
    // which leaves 2 when divided by 3, so it is 0.
    for (int i = 0; i < 2001; ++i) coils += std::string(i ? "," : "") + (i % 3 == 0 ? "1" : "0");
    coils += "]}";
    // Drops the comma after the last entry, which JSON does not allow. The coils need no such
    // step, because their last entry was added without one.
    holding.pop_back();
    input.pop_back();
    discrete.pop_back();
    // Whatever is passed as extra lands just before the closing brace, so it has to start with its
    // own comma.
    return R"({"holding":[)" + holding + R"(],"input":[)" + input + R"(],"coils":[)" + coils + R"(],"discrete":[)" +
           discrete + "]" + extra + "}";
}

// Each test gets a fresh pool and a fresh slave with its own data, so a write in one test is not
// seen in another. Sessions are locals of the test body and are therefore destroyed before the
// pool whose executor they were given.
struct MasterAreas : ::testing::Test {
    WorkerPool pool{4};
    test::PymodbusSlave slave{plan()};

    // Opens a session to the fixture's slave. The result is optional, and the tests assert it
    // before they use the client.
    std::optional<test::MasterSession> open(Endianness order = Endianness::Big,
                                            modbus::WriteFunction wf = modbus::WriteFunction::Multiple) {
        auto config = test::loopback_config(slave.port(), order);
        config.write_function = wf;
        return test::open_session(pool.executor(), config);
    }
    // A failed read comes back as an empty list, so a caller has to check the size before it
    // indexes the values.
    std::vector<ModbusValue> read(test::MasterSession& s, std::vector<modbus::ModbusTag> tags) {
        auto values = test::run_task(pool.executor(), test::read_task(*s.client, std::move(tags)));
        return values ? *values : std::vector<ModbusValue>{};
    }
};

TEST_F(MasterAreas, EachAreaIsReadWithItsOwnFunctionAtLowAndHighOffsets) {
    ASSERT_TRUE(slave.ready());
    auto s = open();
    ASSERT_TRUE(s);
    for (std::uint16_t at : kOffsets) {
        SCOPED_TRACE(at);
        // Four tags share one offset and differ only in their area. Requests must not be joined
        // across areas, even though the addresses are the same.
        const std::vector<modbus::ModbusTag> tags{make_tag(at, RegisterType::Bool, "coil"),
                                                  make_tag(at, RegisterType::Bool, "discrete"),
                                                  make_tag(at, RegisterType::Uint16, "input"),
                                                  make_tag(at, RegisterType::Uint16, "holding")};
        EXPECT_TRUE(numbers_are(test::read_numbers(pool.executor(), *s->client, tags),
                                {1, at % 2 ? 0.0 : 1.0, 4000.0 + at % 100, 3000.0 + at % 100}));
        const std::string bit = at % 2 ? "[0]" : "[1]";
        // The whole exchange is compared, so an additional request would fail the test too.
        // Requests follow the order of the tags, which is why function 4 comes before function 3.
        // Draining also empties the record for the next offset.
        EXPECT_EQ(test::drain(s->traffic),
                  (std::vector<Traffic>{{"TX", 1, at, "count=1", 1}, {"RX", 1, at, "[1]", 1},
                                        {"TX", 2, at, "count=1", 1}, {"RX", 2, at, bit, 1},
                                        {"TX", 4, at, "count=1", 1}, {"RX", 4, at, "[\"0x" + fmt_hex(4000 + at % 100) + "\"]", 1},
                                        {"TX", 3, at, "count=1", 1}, {"RX", 3, at, "[\"0x" + fmt_hex(3000 + at % 100) + "\"]", 1}}));
    }
}

TEST_F(MasterAreas, TwoThousandAndOneCoilsTakeTwoRequestsAndReadInPlace) {
    ASSERT_TRUE(slave.ready());
    auto s = open();
    ASSERT_TRUE(s);
    std::vector<modbus::ModbusTag> tags;
    std::vector<double> want;
    // A Modbus request can read at most 2000 coils, so 2001 adjacent ones are the smallest number
    // that needs a second request. An off-by-one at the seam would shift the on-off-off pattern
    // and show in the values.
    for (int i = 0; i < 2001; ++i) {
        tags.push_back(make_tag(static_cast<std::uint16_t>(10000 + i), RegisterType::Bool, "coil"));
        want.push_back(i % 3 == 0 ? 1 : 0);
    }
    EXPECT_TRUE(numbers_are(test::read_numbers(pool.executor(), *s->client, tags), want));
    auto traffic = test::drain(s->traffic);
    // Two requests with their answers. Entry 1 is the long answer with 2000 bits; its content is
    // already covered by the comparison of the values above.
    ASSERT_EQ(traffic.size(), 4u);
    EXPECT_EQ(traffic[0], (Traffic{"TX", 1, 10000, "count=2000", 2000}));
    EXPECT_EQ(traffic[2], (Traffic{"TX", 1, 12000, "count=1", 1}));
    EXPECT_EQ(traffic[3], (Traffic{"RX", 1, 12000, "[0]", 1}));
}

TEST_F(MasterAreas, CoilsAreWrittenWithFunction5AndReadOnlyAreasAreRefusedUnsent) {
    ASSERT_TRUE(slave.ready());
    auto s = open();
    ASSERT_TRUE(s);
    // The plan seeds this coil with 1, so writing 0 is a real change. An empty string from
    // write_error means that the write succeeded.
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(65535, RegisterType::Bool, "coil"), 0.0), "");
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{65535, {0}, "coils"}));
    EXPECT_EQ(test::drain(s->traffic), (std::vector<Traffic>{{"TX", 5, 65535, R"(["0x0000"])", 1}, {"RX", 5, 65535, "confirmed", 1}}));

    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(7, RegisterType::Uint16, "input"), 1.0),
              "Write failed: Tag 'T7' is in the input registers, which are read-only: nothing was sent");
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(8, RegisterType::Bool, "discrete"), 1.0),
              "Write failed: Tag 'T8' is in the discrete inputs, which are read-only: nothing was sent");
    // The log was drained after the coil write, so anything found here would have come from one of
    // the two refused writes.
    EXPECT_TRUE(test::drain(s->traffic).empty());
    // The next write the slave reports is this one: the refused ones never reached it.
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(9), 5.0), "");
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{9, {5}}));
}

TEST_F(MasterAreas, ReadsWhatThePayloadBuilderWroteInEveryTypeAndOrderAndWritesItBackTheSame) {
    ASSERT_TRUE(slave.ready());
    for (int o = 0; o < 4; ++o) {
        SCOPED_TRACE(kOrders[o]);
        // The session's order is another one: every tag carries its own.
        auto s = open(kEndiannesses[(o + 1) % 4]);
        ASSERT_TRUE(s);
        std::vector<modbus::ModbusTag> tags;
        for (int t = 0; t < 8; ++t) {
            tags.push_back(make_tag(static_cast<std::uint16_t>(kTypedBase + 32 * o + 4 * t), kTyped[t].type));
            tags.back().endianness = kEndiannesses[o];
        }
        const auto values = read(*s, tags);
        ASSERT_EQ(values.size(), 8u);
        for (int t = 0; t < 8; ++t) EXPECT_EQ(values[t], kTyped[t].expected) << modbus::to_text(kTyped[t].type);
        // The gaps behind the 16- and 32-bit values end their groups; the three 64-bit
        // values are adjacent and share one request: six requests, each TX and RX.
        EXPECT_EQ(test::drain(s->traffic).size(), 12u);

        // Written elsewhere, each value lands as the builder's words.
        for (int t = 0; t < 8; ++t) {
            // The seeded value is first read as separate registers, which gives the words as the
            // payload builder laid them out. They serve as the expected words for the write, so
            // the encoder is not checked against the decoder of the same client.
            const std::uint16_t from = static_cast<std::uint16_t>(kTypedBase + 32 * o + 4 * t);
            const auto n = modbus::register_count(kTyped[t].type);
            std::vector<modbus::ModbusTag> raw;
            for (unsigned w = 0; w < n; ++w) raw.push_back(make_tag(static_cast<std::uint16_t>(from + w)));
            std::vector<std::uint16_t> words;
            for (double w : test::read_numbers(pool.executor(), *s->client, raw)) words.push_back(static_cast<std::uint16_t>(w));
            auto target = tags[t];
            // Moves the copies to 3000 and above, clear of the block from 1000 to 1127, so the
            // seeded values are still intact when later types and orders are read.
            target.address = static_cast<std::uint16_t>(target.address + 2000);
            EXPECT_EQ(test::write_error(pool.executor(), *s->client, target, kTyped[t].expected), "");
            EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{target.address, words}))
                << modbus::to_text(kTyped[t].type);
        }
        test::drain(s->traffic);
    }
}

TEST_F(MasterAreas, ATagsUnitIdTravelsInItsRequests) {
    ASSERT_TRUE(slave.ready());
    auto s = open();
    ASSERT_TRUE(s);
    // pymodbus answers every unit with the same store, echoing the unit asked for: a
    // request sent to another unit than the one awaited would fail as a mismatch.
    auto tag = make_tag(0);
    // Only this tag names a unit. The other one has the same address, so the unit is all that
    // separates the two, and that must be enough to keep them in separate requests.
    tag.unit_id = 7;
    EXPECT_TRUE(numbers_are(test::read_numbers(pool.executor(), *s->client, {make_tag(0), tag}), {3000, 3000}));
    EXPECT_EQ(test::drain(s->traffic).size(), 4u);  // two requests: the units differ
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, tag, 1.0), "");
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{0, {1}}));
}

TEST_F(MasterAreas, ReadingsCarryTheWordsAsTheyCameOffTheWire) {
    ASSERT_TRUE(slave.ready());
    auto s = open();
    ASSERT_TRUE(s);
    // little_swapped float32, int64 and a coil; a tag past the end of the table has no
    // value and no words (pymodbus answers 02 there).
    const std::uint16_t f32 = kTypedBase + 32 * 3 + 4 * 4, i64 = kTypedBase + 32 * 3 + 4 * 5;
    // The last tag needs two registers but starts at 65535, the highest address there is, so its
    // second register cannot exist. It must not spoil the other three readings.
    std::vector<modbus::ModbusTag> tags{make_tag(f32, RegisterType::Float32), make_tag(i64, RegisterType::Int64),
                                        make_tag(30769, RegisterType::Bool, "coil"), make_tag(65535, RegisterType::Uint32)};
    tags[0].endianness = tags[1].endianness = Endianness::LittleSwapped;
    auto read = test::run_task(pool.executor(), test::read_words_task(*s->client, tags));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->words.size(), 4u);
    // Only the first two tags consist of several registers. Their words must come back in the
    // order of the wire, before the word order of the tag is applied.
    for (int t : {0, 1}) {
        std::vector<modbus::ModbusTag> raw;
        for (unsigned w = 0; w < modbus::register_count(tags[t].type); ++w)
            raw.push_back(make_tag(static_cast<std::uint16_t>(tags[t].address + w)));
        std::vector<std::uint16_t> want;
        for (double w : test::read_numbers(pool.executor(), *s->client, raw)) want.push_back(static_cast<std::uint16_t>(w));
        EXPECT_EQ(read->words[t], want);
    }
    EXPECT_EQ(read->values[1], kTyped[5].expected);
    // A coil has no register, so its state is given as a single word, 1 for on.
    EXPECT_EQ(read->words[2], (std::vector<std::uint16_t>{1}));
    EXPECT_TRUE(read->words[3].empty());
    const Json json = modbus::to_json(read->values, read->words);
    ASSERT_EQ(json.size(), 4u);
    // The 64-bit integer is written as a string, because a reader that keeps numbers as doubles
    // would lose its last digit. The words stay plain numbers.
    EXPECT_EQ(json[1], (Json{{"value", {{"Int64", "-9007199254740993"}}}, {"words", read->words[1]}}));
    // A tag without a value keeps its place in the list, with null and no words, so the positions
    // still match the tags that were asked for.
    EXPECT_EQ(json[3], Json::parse(R"({"value": {"Float64": null}, "words": []})"));
}

// Adds a second slave that answers function 16 with an exception. The fixture's own slave is still
// there under the name slave, so these tests have to use strict for the port and for the writes
// they expect.
struct RefusesSixteen : MasterAreas {
    test::PymodbusSlave strict{plan(R"(,"refuse":[16])")};
};

TEST_F(RefusesSixteen, AOneRegisterWriteFallsBackToFunction6AndKeepsToIt) {
    ASSERT_TRUE(strict.ready());
    auto config = test::loopback_config(strict.port());
    auto s = test::open_session(pool.executor(), config);
    ASSERT_TRUE(s);
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(20), 258.0), "");
    EXPECT_EQ(strict.next_write(), (test::PymodbusSlave::Write{20, {258}}));
    // 258 is 0x0102. The first try with 16 is answered with exception 01, and the same word is
    // then sent with 6. The caller sees one successful write and no trace of the refusal.
    EXPECT_EQ(test::drain(s->traffic),
              (std::vector<Traffic>{{"TX", 16, 20, R"(["0x0102"])", 1}, {"RX", 16, 20, "Exception 01 Illegal Function", 0},
                                    {"TX", 6, 20, R"(["0x0102"])", 1}, {"RX", 6, 20, "confirmed", 1}}));
    // From then on straight to 6; a two-register value still needs 16, which is refused.
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(21), 3.0), "");
    EXPECT_EQ(strict.next_write(), (test::PymodbusSlave::Write{21, {3}}));
    // 1.5 as a float is 0x3FC00000, two registers. Function 6 carries just one, and sending the
    // halves one by one would let the device see half a value in between, so the refusal is
    // reported to the caller.
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(22, RegisterType::Float32), 1.5),
              "Write failed: Exception 01 Illegal Function: FC16 at 22, 2 registers, unit 1 — device may not support "
              "writes");
    EXPECT_EQ(test::drain(s->traffic),
              (std::vector<Traffic>{{"TX", 6, 21, R"(["0x0003"])", 1}, {"RX", 6, 21, "confirmed", 1},
                                    {"TX", 16, 22, R"(["0x3FC0", "0x0000"])", 2},
                                    {"RX", 16, 22, "Exception 01 Illegal Function", 0}}));
}

TEST_F(MasterAreas, WriteFunctionSingleSendsOneRegisterValuesWith6AndWiderOnesWith16) {
    ASSERT_TRUE(slave.ready());
    auto s = open(Endianness::Big, modbus::WriteFunction::Single);
    ASSERT_TRUE(s);
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(30, RegisterType::Int16), -1.0), "");
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(31, RegisterType::Float32), 1.5), "");
    // -1 as an Int16 has the bit pattern 0xFFFF. The slave reports the writes in the order they
    // were made, so the one-register write is taken first.
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{30, {0xFFFF}}));
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{31, {0x3FC0, 0}}));
    EXPECT_EQ(test::drain(s->traffic), (std::vector<Traffic>{{"TX", 6, 30, R"(["0xFFFF"])", 1}, {"RX", 6, 30, "confirmed", 1},
                                                             {"TX", 16, 31, R"(["0x3FC0", "0x0000"])", 2},
                                                             {"RX", 16, 31, "confirmed", 2}}));
}

// The function the user picked for one write, over the session's own choice; the slave
// reports coils written with either 5 or 15 alike, so the traffic names the function.
TEST_F(MasterAreas, AWriteSentWithTheFunctionAskedFor) {
    ASSERT_TRUE(slave.ready());
    auto s = open(Endianness::Big, modbus::WriteFunction::Single);
    ASSERT_TRUE(s);
    const auto ex = pool.executor();
    // The last argument is the function code for this write. With the session set to Single, this
    // one-register value would otherwise go out with 6, so a 16 in the traffic shows that the
    // request overrode the session.
    EXPECT_EQ(test::write_error(ex, *s->client, make_tag(40, RegisterType::Uint16), 7.0, 15s, 16), "");
    EXPECT_EQ(test::write_error(ex, *s->client, make_tag(41, RegisterType::Bool, "coil"), 1.0, 15s, 15), "");
    EXPECT_EQ(test::write_error(ex, *s->client, make_tag(42, RegisterType::Bool, "coil"), 1.0, 15s, 5), "");
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{40, {7}}));
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{41, {1}, "coils"}));
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{42, {1}, "coils"}));
    // The log shows an "on" coil as 0xFF00 for function 15 as well as for 5, so only the function
    // code tells the two coil writes apart.
    EXPECT_EQ(test::drain(s->traffic),
              (std::vector<Traffic>{{"TX", 16, 40, R"(["0x0007"])", 1}, {"RX", 16, 40, "confirmed", 1},
                                    {"TX", 15, 41, R"(["0xFF00"])", 1}, {"RX", 15, 41, "confirmed", 1},
                                    {"TX", 5, 42, R"(["0xFF00"])", 1}, {"RX", 5, 42, "confirmed", 1}}));
    // The opposite case: this session writes with Multiple, open's default, and the single write
    // asks for 6. -2 as an Int16 is 0xFFFE, and no attempt with 16 may appear before it.
    auto default_session = open();
    ASSERT_TRUE(default_session);
    EXPECT_EQ(test::write_error(ex, *default_session->client, make_tag(43, RegisterType::Int16), -2.0, 15s, 6), "");
    EXPECT_EQ(slave.next_write(), (test::PymodbusSlave::Write{43, {0xFFFE}}));
    EXPECT_EQ(test::drain(default_session->traffic),
              (std::vector<Traffic>{{"TX", 6, 43, R"(["0xFFFE"])", 1}, {"RX", 6, 43, "confirmed", 1}}));
}

}  // namespace
}  // namespace qv
