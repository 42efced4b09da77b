// Which requests a tag list costs: grouping by area and adjacency, the address
// numbering, and the cut of wide blocks into requests a device can answer.
#include <cctype>

#include <gtest/gtest.h>

#include "modbus/client/read_plan.hpp"
#include "modbus/client/traffic_text.hpp"

namespace qv::modbus {
namespace {

// Builds small tag lists, runs plan_reads over them and compares the requests it returns with rows
// of plain numbers. A request names its tags by the index of the first one and a count, so an
// expected row shows both the address range and the slice of the list it serves. The tags keep
// their list order, so one list in another order can cost more requests. Unit id and word order
// are checked apart from the rows, and the last test covers the hex and count texts of the traffic
// log.
ModbusTag tag(std::uint16_t address, RegisterType type = RegisterType::Uint16, std::string area = "holding") {
    ModbusTag t;
    t.name = "t" + std::to_string(address);
    t.address = address;
    t.type = type;
    t.register_area = std::move(area);
    return t;
}

// function, start, quantity, first tag, tag count
using Row = std::tuple<int, int, int, int, int>;

// Flattens the requests to tuples of int, which compare and print without help from ReadRequest.
// Unit id and word order are left out, so a test about them has to look at the requests
// themselves.
std::vector<Row> rows(const std::vector<ReadRequest>& plan) {
    std::vector<Row> out;
    for (const auto& r : plan)
        out.emplace_back(r.function, r.start, r.quantity, static_cast<int>(r.first_tag), static_cast<int>(r.tag_count));
    return out;
}

// Lays n tags end to end, each starting where the one before stops: Float32 from 2999 gives 2999,
// 3001, 3003. The cast wraps past 65535, so start and n must stay below that for the run to be
// unbroken.
std::vector<ModbusTag> run_of(std::uint16_t start, int n, RegisterType type, const std::string& area = "holding") {
    std::vector<ModbusTag> tags;
    for (int i = 0; i < n; ++i)
        tags.push_back(tag(static_cast<std::uint16_t>(start + i * register_count(type)), type, area));
    return tags;
}

constexpr auto U16 = RegisterType::Uint16;
constexpr auto F32 = RegisterType::Float32;
constexpr auto F64 = RegisterType::Float64;
constexpr auto Bit = RegisterType::Bool;

// The text in what also becomes the test's name, so two cases must still differ once their
// punctuation is turned into underscores.
struct PlanCase {
    const char* what;
    std::vector<ModbusTag> tags;
    std::vector<Row> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's text when it fails,
// where it would otherwise dump the struct's bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.what; }

class ReadPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ReadPlan, GroupsTagsIntoRequests) { EXPECT_EQ(rows(plan_reads(GetParam().tags)), GetParam().expected); }

// In the second case the float covers 0 and 1, so the word at 2 touches it, while 4 leaves 3
// unread and opens a new request. In the overlap case the float64 at 10 covers 10 to 13, 11 lies
// inside, and 14 stretches the request to five registers. In the last case 31 tags of four
// registers make 124, a 32nd would make 128, and after two such requests 13 tags with 52 registers
// are left.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPlan,
    ::testing::Values(
        PlanCase{"adjacent", {tag(0), tag(1), tag(2)}, {{3, 0, 3, 0, 3}}},
        PlanCase{"float then word, then a gap", {tag(0, F32), tag(2), tag(4)}, {{3, 0, 3, 0, 2}, {3, 4, 1, 2, 1}}},
        PlanCase{"descending addresses are never reordered", {tag(100), tag(50)}, {{3, 100, 1, 0, 1}, {3, 50, 1, 1, 1}}},
        PlanCase{"input then holding", {tag(0, U16, "input"), tag(1)}, {{4, 0, 1, 0, 1}, {3, 1, 1, 1, 1}}},
        PlanCase{"each area its own function", {tag(7, Bit, "coil"), tag(8, Bit, "discrete"), tag(9, U16, "input"),
                                               tag(10, U16, "other")},
                 {{1, 7, 1, 0, 1}, {2, 8, 1, 1, 1}, {4, 9, 1, 2, 1}, {3, 10, 1, 3, 1}}},
        PlanCase{"areas compare byte for byte", {tag(0, U16, "Input"), tag(1, U16, "holding")},
                 {{3, 0, 2, 0, 2}}},
        PlanCase{"a bit-area tag is one bit whatever its type", {tag(0, F64, "coil"), tag(1, Bit, "coil")},
                 {{1, 0, 2, 0, 2}}},
        PlanCase{"addresses are offsets: 40001 and 0 are apart", {tag(40001), tag(0)}, {{3, 40001, 1, 0, 1}, {3, 0, 1, 1, 1}}},
        PlanCase{"the last offsets", {tag(65534), tag(65535)}, {{3, 65534, 2, 0, 2}}},
        PlanCase{"2001 coils need two requests", run_of(0, 2001, Bit, "coil"), {{1, 0, 2000, 0, 2000}, {1, 2000, 1, 2000, 1}}},
        PlanCase{"overlap extends, an inner tag does not shrink", {tag(10, F64), tag(11), tag(14)}, {{3, 10, 5, 0, 3}}},
        PlanCase{"a tag before the group's end but after its start joins", {tag(10, F32), tag(10)}, {{3, 10, 2, 0, 2}}},
        PlanCase{"a tag before the group's start opens a new one", {tag(10), tag(9), tag(10)},
                 {{3, 10, 1, 0, 1}, {3, 9, 2, 1, 2}}},
        PlanCase{"125 registers fit one request", run_of(0, 125, U16), {{3, 0, 125, 0, 125}}},
        PlanCase{"126 registers need two", run_of(0, 126, U16), {{3, 0, 125, 0, 125}, {3, 125, 1, 125, 1}}},
        // 62 float32 tags cover 124 registers; the 63rd would straddle the limit.
        PlanCase{"a tag is never cut across requests", run_of(2999, 64, F32), {{3, 2999, 124, 0, 62}, {3, 3123, 4, 62, 2}}},
        PlanCase{"300 registers of float64", run_of(0, 75, F64),
                 {{3, 0, 124, 0, 31}, {3, 124, 124, 31, 31}, {3, 248, 52, 62, 13}}}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name. The cast
        // matters because isalnum is undefined for a negative char.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(ReadPlanSplit, ATagBehindTheCurrentRequestStartsTheNextOne) {
    // One group (every offset lies within what the group covers), wider than the limit
    // of 4 used here: the tag at 1 lies before the second request's start.
    std::vector<ModbusTag> tags{tag(0, F32), tag(2, F32), tag(4), tag(1)};
    // The floats at 0 and 2 fill the limit of four, so the tag at 4 starts the second request. The
    // tag at 1 lies before that start and gets a third, although the first request already read
    // its register.
    EXPECT_EQ(rows(plan_reads(tags, {}, 4)), (std::vector<Row>{{3, 0, 4, 0, 2}, {3, 4, 1, 2, 1}, {3, 1, 1, 3, 1}}));
}

TEST(ReadPlanOverrides, GroupsOnlyTagsSharingUnitAndWordOrder) {
    // An override of nullopt leaves the tag without its own value, so the session's applies.
    auto with = [](ModbusTag t, std::optional<std::uint8_t> unit, std::optional<Endianness> order) {
        t.unit_id = unit;
        t.endianness = order;
        return t;
    };
    // The session's own values as overrides change nothing; any other value splits.
    const std::vector<ModbusTag> tags{tag(0, F32), with(tag(2, F32), 5, std::nullopt), with(tag(4, F32), 5, std::nullopt),
                                      with(tag(6, F32), 5, Endianness::Little), with(tag(8, F32), 1, Endianness::Swapped)};
    // The session is unit 1 with swapped words. Tags 1 and 2 share unit 5 and merge into four
    // registers, and tag 3 splits off by word order alone. Tag 4 resolves to the session's values
    // again but stays apart from tag 0, as other tags lie between them.
    const auto plan = plan_reads(tags, {1, Endianness::Swapped});
    EXPECT_EQ(rows(plan), (std::vector<Row>{{3, 0, 2, 0, 1}, {3, 2, 4, 1, 2}, {3, 6, 2, 3, 1}, {3, 8, 2, 4, 1}}));
    std::vector<std::pair<int, Endianness>> keys;
    for (const auto& r : plan) keys.emplace_back(r.unit_id, r.endianness);
    EXPECT_EQ(keys, (std::vector<std::pair<int, Endianness>>{
                        {1, Endianness::Swapped}, {5, Endianness::Swapped}, {5, Endianness::Little}, {1, Endianness::Swapped}}));
}

TEST(TrafficText, ListsWordsAsQuotedUpperCaseHex) {
    // The third word needs padding and upper-case letters, and zero must still give four digits.
    const std::vector<std::uint16_t> words{0x4366, 0x8000, 0x00ab, 0};
    EXPECT_EQ(register_list_text(words), R"(["0x4366", "0x8000", "0x00AB", "0x0000"])");
    EXPECT_EQ(register_list_text({}), "[]");
    EXPECT_EQ(read_request_text(36), "count=36");
}

}  // namespace
}  // namespace qv::modbus
