// The master session against an independent slave (Debian's pymodbus) holding known
// values: which requests a tag list costs and what the traffic log says about them,
// every type in every word order both ways, and the scale. Every case runs over Modbus
// TCP on loopback and over Modbus RTU on a pseudo-terminal pair: what the session does
// above its link must not depend on the transport.
#include <bit>
#include <cstdio>

#include <gtest/gtest.h>

#include "app/worker_pool.hpp"
#include "modbus/client/rtu_master.hpp"
#include "modbus/types/json_forms.hpp"
#include "platform/clock.hpp"
#include "support/master_session.hpp"
#include "support/pymodbus_rtu_slave.hpp"
#include "support/pymodbus_slave.hpp"

namespace qv {
namespace {

using modbus::Endianness;
using modbus::RegisterType;
using test::make_tag;
using test::numbers_are;
using test::Traffic;

// Lies well above the 300 plain words, so the two areas cannot overlap. The runs start at 1000,
// 1020 and 1040, and each fills ten registers, since the float64 at +6 reaches +9.
constexpr std::uint16_t kTypedBase = 1000;  // typed values: 20 registers per word order

// Holding register i (0..299) holds 0x1000 + i, input register i (0..9) 0x2000 + i. From
// kTypedBase on, one run per word order: int16, uint16, int32, float32, float64 at +0,
// +1, +2, +4, +6, laid out by the slave's own packing.
std::string slave_plan() {
    std::string words;
    // The comma goes before each word but the first, so the list stays valid JSON; the words are
    // written in decimal, 4096 for 0x1000.
    for (int i = 0; i < 300; ++i) words += (i ? "," : "") + std::to_string(0x1000 + i);
    std::string typed;
    int k = 0;
    // The position in this list fixes the base address, and the read test pairs the same orders
    // with the same bases. Reordering it here alone would make that test decode one order's
    // registers as another's.
    for (const char* order : {"big", "little", "swapped"}) {
        const int base = kTypedBase + 20 * k++;
        // The five items come to about 330 characters at the longest, so they fit; snprintf would
        // cut a longer text short, and the slave would get broken JSON.
        char item[512];
        std::snprintf(item, sizeof item,
                      R"(,{"at":%d,"type":"int16","order":"%s","value":-12345})"
                      R"(,{"at":%d,"type":"uint16","order":"%s","value":54321})"
                      R"(,{"at":%d,"type":"int32","order":"%s","value":-123456789})"
                      R"(,{"at":%d,"type":"float32","order":"%s","value":-1234.5678})"
                      R"(,{"at":%d,"type":"float64","order":"%s","value":123456.789})",
                      base, order, base + 1, order, base + 2, order, base + 4, order, base + 6, order);
        typed += item;
    }
    // Each typed item begins with a comma because it follows the object with the plain words in
    // the same array. The input words are 0x2000 to 0x2009 in decimal.
    return R"({"holding":[{"at":0,"words":[)" + words + "]}" + typed +
           R"(],"input":[{"at":0,"words":[8192,8193,8194,8195,8196,8197,8198,8199,8200,8201]}]})";
}

enum class Transport { Tcp, Rtu };

// GoogleTest finds this by argument-dependent lookup and prints the transport's name in messages,
// where it would otherwise show a bare value.
void PrintTo(Transport t, std::ostream* os) { *os << (t == Transport::Tcp ? "Tcp" : "Rtu"); }

// SetUp fills exactly one of the two slaves, and the helpers below choose their transport by
// whether tcp holds a value. The pool is declared first, so it is destroyed after the slaves.
struct PymodbusMaster : ::testing::TestWithParam<Transport> {
    WorkerPool pool{4};
    std::optional<test::PymodbusSlave> tcp;
    std::optional<test::PymodbusRtuSlave> rtu;

    void SetUp() override {
        if (GetParam() == Transport::Tcp) {
            // A fatal failure in SetUp keeps the test body from running, so no case starts against
            // a slave that is not ready.
            ASSERT_TRUE(tcp.emplace(slave_plan()).ready());
        } else {
            ASSERT_TRUE(rtu.emplace(slave_plan()).ready());
        }
    }
    // The word order is fixed when a session is opened, so a test that needs another order opens
    // another session, while the slave and its registers stay the same for the whole test. Callers
    // must check the result before using it.
    std::optional<test::MasterSession> open(Endianness order = Endianness::Big, bool traffic = true) {
        if (tcp) return test::open_session(pool.executor(), test::loopback_config(tcp->port(), order), traffic);
        // Here the RTU link is connected first and then handed to the session, whereas the TCP
        // branch passes a configuration and leaves the connecting to the helper.
        return test::adopt_session(pool.executor(), modbus::connect_rtu({rtu->port(), 9600}, 1, {}, order), traffic);
    }
    std::optional<test::PymodbusSlave::Write> next_write() { return tcp ? tcp->next_write() : rtu->next_write(); }
};

// The generator turns the parameter into the end of the test name, so a failure reads as .../Tcp
// or .../Rtu instead of a number.
INSTANTIATE_TEST_SUITE_P(Transports, PymodbusMaster, ::testing::Values(Transport::Tcp, Transport::Rtu),
                         [](const auto& info) { return info.param == Transport::Tcp ? "Tcp" : "Rtu"; });

// Builds the log text of n consecutive words: words_text(0x1000, 2) gives ["0x1000", "0x1001"]. It
// suits only registers that count upwards, as the slave's plain words do; hex_list takes arbitrary
// ones.
std::string words_text(std::uint16_t first, int n) {
    std::string s = "[";
    char item[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(item, sizeof item, "%s\"0x%04X\"", i ? ", " : "", first + i);
        s += item;
    }
    return s + "]";
}

// The expected entry for a read request, which names the register count both in its text and as a
// number.
Traffic tx(int fc, int address, int count) { return {"TX", fc, address, "count=" + std::to_string(count), count}; }
// The expected entry for the answer: it repeats the address of the request, and its text holds the
// words received.
Traffic rx(int fc, int address, std::uint16_t first_word, int n) { return {"RX", fc, address, words_text(first_word, n), n}; }

// The values stand in the order of the tags and the traffic in the order of the requests, a TX
// entry before its RX.
struct GroupCase {
    const char* what;
    std::vector<modbus::ModbusTag> tags;
    std::vector<double> values;
    std::vector<Traffic> traffic;
};

TEST_P(PymodbusMaster, ReadsEachGroupWithOneRequestAndLogsItExactly) {
    auto s = open();
    ASSERT_TRUE(s);
    // The float takes registers 0 and 1, which hold 0x1000 and 0x1001. Joined high word first they
    // are 0x10001001, and those bits are read as a float.
    const double f32_at_0 = std::bit_cast<float>(0x10001001u);  // big order: H = word 0, L = word 1

    // In the second case the float covers registers 0 and 1 and the word sits at 2, so one request
    // for 3 serves both; nobody asks for register 3, so 4 gets its own request. The descending
    // case shows that requests follow the order of the tags, without sorting. The input and
    // holding areas need different functions, 4 and 3, so their tags never share a request.
    std::vector<GroupCase> cases{
        {"adjacent words", {make_tag(0), make_tag(1), make_tag(2)}, {0x1000, 0x1001, 0x1002},
         {tx(3, 0, 3), rx(3, 0, 0x1000, 3)}},
        {"a float and a word, then a gap",
         {make_tag(0, RegisterType::Float32), make_tag(2), make_tag(4)}, {f32_at_0, 0x1002, 0x1004},
         {tx(3, 0, 3), rx(3, 0, 0x1000, 3), tx(3, 4, 1), rx(3, 4, 0x1004, 1)}},
        {"descending addresses", {make_tag(100), make_tag(50)}, {0x1064, 0x1032},
         {tx(3, 100, 1), rx(3, 100, 0x1064, 1), tx(3, 50, 1), rx(3, 50, 0x1032, 1)}},
        {"input then holding", {make_tag(0, RegisterType::Uint16, "input"), make_tag(1)}, {0x2000, 0x1001},
         {tx(4, 0, 1), rx(4, 0, 0x2000, 1), tx(3, 1, 1), rx(3, 1, 0x1001, 1)}},
        {"an address is the wire offset, in any area",
         {make_tag(1, RegisterType::Uint16, "input"), make_tag(299)}, {0x2001, 0x112B},
         {tx(4, 1, 1), rx(4, 1, 0x2001, 1), tx(3, 299, 1), rx(3, 299, 0x112B, 1)}},
    };
    // 130 adjacent words: more than one answer may carry, so two requests.
    GroupCase wide{"130 adjacent words", {}, {}, {tx(3, 0, 125), rx(3, 0, 0x1000, 125), tx(3, 125, 5), rx(3, 125, 0x107D, 5)}};
    // The first request takes 125 registers and the second starts at 125 for the remaining 5. Its
    // first word is 0x1000 + 125 = 0x107D.
    for (std::uint16_t a = 0; a < 130; ++a) {
        wide.tags.push_back(make_tag(a));
        wide.values.push_back(0x1000 + a);
    }
    cases.push_back(wide);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(numbers_are(test::read_numbers(pool.executor(), *s->client, c.tags), c.values));
        // All cases share one session, so its traffic must be emptied after each read, or the
        // entries would turn up in the next comparison.
        EXPECT_EQ(test::drain(s->traffic), c.traffic);
    }
}

TEST_P(PymodbusMaster, TrafficEntriesCarryTheWallClock) {
    auto s = open();
    ASSERT_TRUE(s);
    // The two clock readings enclose the whole exchange. The bounds below include equality because
    // a request on loopback can finish within the same millisecond.
    const auto before = unix_millis_now();
    test::read_numbers(pool.executor(), *s->client, {make_tag(0)});
    const auto after = unix_millis_now();
    auto entries = s->traffic.take_all();
    // Fatal on purpose: the last check indexes both entries.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_GE(e.timestamp, before);
        EXPECT_LE(e.timestamp, after);
    }
    EXPECT_LE(entries[0].timestamp, entries[1].timestamp);
}

struct OrderCase {
    Endianness order;
    std::uint16_t base;
};

TEST_P(PymodbusMaster, ReadsEveryTypeInEveryWordOrder) {
    // Each order reads the run that slave_plan laid out in that same order, so the expected values
    // are the same all three times.
    for (auto [order, base] : {OrderCase{Endianness::Big, kTypedBase}, OrderCase{Endianness::Little, kTypedBase + 20},
                               OrderCase{Endianness::Swapped, kTypedBase + 40}}) {
        SCOPED_TRACE(modbus::to_text(order));
        auto s = open(order);
        ASSERT_TRUE(s);
        auto values = test::read_numbers(
            pool.executor(), *s->client,
            {make_tag(base, RegisterType::Int16), make_tag(base + 1, RegisterType::Uint16),
             make_tag(base + 2, RegisterType::Int32), make_tag(base + 4, RegisterType::Float32),
             make_tag(base + 6, RegisterType::Float64)});
        // The slave holds -1234.5678 in single precision, so the expectation is rounded to float
        // before it is widened; the plain double would differ.
        EXPECT_TRUE(numbers_are(values, {-12345, 54321, -123456789, static_cast<double>(-1234.5678f), 123456.789}));
        // One group of ten registers for the five tags.
        auto traffic = test::drain(s->traffic);
        // The size must hold before the first entry is read. The tags cover base to base + 9
        // without a gap, hence the count of 10 below.
        ASSERT_EQ(traffic.size(), 2u);
        EXPECT_EQ(traffic[0], tx(3, base, 10));
    }
}

// The words are what the slave must receive, in ascending register order.
struct WriteCase {
    RegisterType type;
    Endianness order;
    double value;
    std::vector<std::uint16_t> words;
};

std::string hex_list(const std::vector<std::uint16_t>& words) {
    std::string s = "[";
    char item[16];
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::snprintf(item, sizeof item, "%s\"0x%04X\"", i ? ", " : "", words[i]);
        s += item;
    }
    return s + "]";
}

TEST_P(PymodbusMaster, WritesEveryTypeInEveryWordOrderWithFunction16) {
    using E = Endianness;
    using T = RegisterType;
    // 305419896 is 0x12345678. Big sends the high word first, 0x1234 0x5678; little reverses the
    // words, 0x5678 0x1234; swapped keeps the order of the words but exchanges the bytes in each,
    // 0x3412 0x7856. A float64 follows the same rules over four words, so little reverses all
    // four.
    const std::vector<WriteCase> cases{
        {T::Int16, E::Big, -1, {0xFFFF}},
        {T::Int16, E::Swapped, -2, {0xFFFE}},  // one register: the order does not apply
        {T::Uint16, E::Little, 54321, {0xD431}},
        {T::Int32, E::Big, 305419896, {0x1234, 0x5678}},
        {T::Int32, E::Little, 305419896, {0x5678, 0x1234}},
        {T::Int32, E::Swapped, 305419896, {0x3412, 0x7856}},
        {T::Float32, E::Big, 1.5, {0x3FC0, 0x0000}},
        {T::Float32, E::Big, 230.5, {0x4366, 0x8000}},
        {T::Float32, E::Little, 230.5, {0x8000, 0x4366}},
        {T::Float32, E::Swapped, 230.5, {0x6643, 0x0080}},
        {T::Float64, E::Big, 123456.789, {0x40FE, 0x240C, 0x9FBE, 0x76C9}},
        {T::Float64, E::Little, 123456.789, {0x76C9, 0x9FBE, 0x240C, 0x40FE}},
        {T::Float64, E::Swapped, 123456.789, {0xFE40, 0x0C24, 0xBE9F, 0xC976}},
    };
    // Each case moves on by four registers, the size of a float64, the widest type. No case
    // overlaps another, so a read back cannot pick up words left by an earlier one.
    std::uint16_t address = 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(modbus::to_text(c.type)) + " " + modbus::to_text(c.order) + " " + std::to_string(c.value));
        auto s = open(c.order);
        ASSERT_TRUE(s);
        const auto tag = make_tag(address, c.type);
        EXPECT_EQ(test::write_error(pool.executor(), *s->client, tag, c.value), "");
        EXPECT_EQ(next_write(), (test::PymodbusSlave::Write{address, c.words}));
        // One TX entry at the wire address and the device's confirmation.
        const int n = static_cast<int>(c.words.size());
        // The log is compared before the value is read back, because that read adds entries of its
        // own.
        EXPECT_EQ(test::drain(s->traffic),
                  (std::vector<Traffic>{{"TX", 16, address, hex_list(c.words), n}, {"RX", 16, address, "confirmed", n}}));
        // And it reads back as written (float32 after rounding to single precision).
        const double expected = c.type == T::Float32 ? static_cast<double>(static_cast<float>(c.value)) : c.value;
        EXPECT_TRUE(numbers_are(test::read_numbers(pool.executor(), *s->client, {tag}), {expected}));
        address = static_cast<std::uint16_t>(address + 4);
    }
}

TEST_P(PymodbusMaster, ScalesValuesReadButNotValuesWritten) {
    auto s = open(Endianness::Big, /*traffic=*/false);  // and without a traffic queue, all works
    ASSERT_TRUE(s);
    // Register 5 holds 0x1005, or 4101, which reads as 2050.5 at scale 0.5. The int16 holds
    // -12345, which reads as 123450 at scale -10.
    EXPECT_TRUE(numbers_are(test::read_numbers(pool.executor(), *s->client,
                                               {make_tag(5, RegisterType::Uint16, "holding", 0.5),
                                                make_tag(kTypedBase, RegisterType::Int16, "holding", -10)}),
                            {0x1005 * 0.5, 123450}));
    // The tag has scale 10, yet the slave must receive 100 as given, neither 10 nor 1000.
    EXPECT_EQ(test::write_error(pool.executor(), *s->client, make_tag(2100, RegisterType::Uint16, "holding", 10), 100),
              "");
    EXPECT_EQ(next_write(), (test::PymodbusSlave::Write{2100, {100}}));
}

}  // namespace
}  // namespace qv
