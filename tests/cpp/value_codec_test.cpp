/*
 * Checks that a numeric value and the 16-bit register words carrying it convert into each other as
 * expected, for several register types and word orders. Tables of literal words pin down the
 * layout itself, so an encoder and decoder that share the same mistake still fail. Encoding goes
 * through value_to_words or split_u32, decoding through parse_register or decode_value. Round
 * trips are used where the value survives them, and one-way checks cover values that encoding
 * clamps, truncates or rounds. The tests share only constants and can run in any order.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/types/value_codec.hpp"

namespace qv::modbus {
namespace {

using Words = std::vector<std::uint16_t>;
// NaN compares unequal even to itself, so results that should be NaN are tested with std::isnan
// and not EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Big has the most significant word first, little reverses the words, and swapped keeps the word
// order but exchanges the two bytes inside each word: 0x1234 becomes 0x3412. A value added here
// must be exactly representable in its type, or the decode half of the test fails.
struct Example {
    RegisterType type;
    double value;
    Words big, little, swapped;
};

// Each row holds for both directions and all three word orders.
const Example examples[] = {
    {RegisterType::Int32, 305419896, {0x1234, 0x5678}, {0x5678, 0x1234}, {0x3412, 0x7856}},
    {RegisterType::Int32, -2, {0xFFFF, 0xFFFE}, {0xFFFE, 0xFFFF}, {0xFFFF, 0xFEFF}},
    {RegisterType::Float32, 1.5, {0x3FC0, 0x0000}, {0x0000, 0x3FC0}, {0xC03F, 0x0000}},
    {RegisterType::Float32, 230.5, {0x4366, 0x8000}, {0x8000, 0x4366}, {0x6643, 0x0080}},
    {RegisterType::Float64, 1.5, {0x3FF8, 0, 0, 0}, {0, 0, 0, 0x3FF8}, {0xF83F, 0, 0, 0}},
    {RegisterType::Float64, 123456.789, {0x40FE, 0x240C, 0x9FBE, 0x76C9}, {0x76C9, 0x9FBE, 0x240C, 0x40FE},
     {0xFE40, 0x0C24, 0xBE9F, 0xC976}},
    // Single registers read the same in every order.
    {RegisterType::Int16, -1, {0xFFFF}, {0xFFFF}, {0xFFFF}},
    {RegisterType::Int16, -32768, {0x8000}, {0x8000}, {0x8000}},
    {RegisterType::Uint16, 65535, {0xFFFF}, {0xFFFF}, {0xFFFF}},
    {RegisterType::Int32, -2147483648.0, {0x8000, 0x0000}, {0x0000, 0x8000}, {0x0080, 0x0000}},
};

TEST(ValueCodec, WorkedExamplesConvertBothWaysInEveryWordOrder) {
    for (const auto& ex : examples) {
        for (auto [order, words] : {std::pair{Endianness::Big, ex.big}, std::pair{Endianness::Little, ex.little},
                                    std::pair{Endianness::Swapped, ex.swapped}}) {
            SCOPED_TRACE(testing::Message() << "type " << int(ex.type) << " value " << ex.value << " order "
                                            << int(order));
            EXPECT_EQ(value_to_words(ex.type, order, ex.value), words);
            // The comparison is exact, without a tolerance. 230.5 passes as a Float32 because it
            // has a finite binary fraction; 0.1 would not.
            EXPECT_EQ(parse_register(words, ex.type, order), ex.value);
        }
    }
}

// The second check decodes by reversing to 0000 0000 3FF8 0000, which is a tiny subnormal.
TEST(ValueCodec, LittleReversesAllFourWordsOfA64BitValue) {
    // As pymodbus's payload builder lays it out (word order little): GH EF CD AB.
    EXPECT_EQ(value_to_words(RegisterType::Float64, Endianness::Little, 1.5), (Words{0x0000, 0x0000, 0x0000, 0x3FF8}));
    // Swapping only within each half is a different value, not 1.5.
    EXPECT_NE(parse_register(Words{0x0000, 0x3FF8, 0x0000, 0x0000}, RegisterType::Float64, Endianness::Little), 1.5);
}

TEST(ValueCodec, SixtyFourBitIntegersKeepEveryDigitBothWays) {
    const Words max_u64{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // 2^64 - 1 has no double either; a detour through one would give 2^64. With a scale of 1.0 the
    // result must stay an integer.
    EXPECT_EQ(decode_value(max_u64, RegisterType::Uint64, Endianness::Big, 1.0),
              ModbusValue{std::uint64_t{18446744073709551615u}});
    // -2^53 - 1 has no double; little_swapped: DC BA.
    const std::int64_t odd = -9007199254740993;
    // In big order the value is FFDF FFFF FFFF FFFF. Reversing the words moves FFDF to the end,
    // and swapping its bytes makes it DFFF.
    const auto words = value_to_words(RegisterType::Int64, Endianness::LittleSwapped, ModbusValue{odd});
    EXPECT_EQ(words, (Words{0xFFFF, 0xFFFF, 0xFFFF, 0xDFFF}));
    EXPECT_EQ(decode_value(words, RegisterType::Int64, Endianness::LittleSwapped, 1.0), ModbusValue{odd});
    // A scale makes it a Float64; out-of-range forms saturate.
    EXPECT_EQ(decode_value(max_u64, RegisterType::Uint64, Endianness::Big, 0.5), ModbusValue{0x1p63});
    // 2^63 is one more than the largest Int64, so it clamps to 7FFF FFFF FFFF FFFF; keeping the
    // bits would turn it into the most negative value.
    EXPECT_EQ(value_to_words(RegisterType::Int64, Endianness::Big, ModbusValue{std::uint64_t{1} << 63}),
              (Words{0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    // A negative value clamps to 0 and does not wrap to all ones.
    EXPECT_EQ(value_to_words(RegisterType::Uint64, Endianness::Big, ModbusValue{std::int64_t{-1}}), (Words{0, 0, 0, 0}));
    // 4e9 is 0xEE6B2800, above the signed 32-bit maximum but within Uint32, so it must not be
    // clamped.
    EXPECT_EQ(value_to_words(RegisterType::Uint32, Endianness::Little, 4e9), (Words{0x2800, 0xEE6B}));
    EXPECT_EQ(value_to_words(RegisterType::Bool, Endianness::Big, -3), (Words{1}));
}

TEST(ValueCodec, Split32LaysOutHalvesByOrder) {
    // Four different bytes make every misplaced byte or word visible.
    EXPECT_EQ(split_u32(0xA1B2C3D4, Endianness::Big), (std::array<std::uint16_t, 2>{0xA1B2, 0xC3D4}));
    EXPECT_EQ(split_u32(0xA1B2C3D4, Endianness::Little), (std::array<std::uint16_t, 2>{0xC3D4, 0xA1B2}));
    EXPECT_EQ(split_u32(0xA1B2C3D4, Endianness::Swapped), (std::array<std::uint16_t, 2>{0xB2A1, 0xD4C3}));
}

// Encode-only rows: many of these values are changed by the conversion and could not be read back.
struct Write {
    RegisterType type;
    double value;
    Words words;  // Big order
};

TEST(ValueCodec, IntegersTruncateTowardZeroAndSaturate) {
    // The fractional rows tell truncation from other roundings: -1.9 gives -1 (FFFF) where
    // flooring would give -2 (FFFE), and 2147483646.9 gives 7FFF FFFE where rounding would give
    // 7FFF FFFF. Infinities clamp to the nearer limit, and NaN becomes 0.
    const Write cases[] = {
        {RegisterType::Int16, 40000, {0x7FFF}},
        {RegisterType::Int16, -40000, {0x8000}},
        {RegisterType::Int16, -1.9, {0xFFFF}},
        {RegisterType::Int16, 1.9, {0x0001}},
        {RegisterType::Int16, inf, {0x7FFF}},
        {RegisterType::Int16, -inf, {0x8000}},
        {RegisterType::Int16, nan, {0x0000}},
        {RegisterType::Uint16, -5, {0x0000}},
        {RegisterType::Uint16, -0.5, {0x0000}},
        {RegisterType::Uint16, 65535.9, {0xFFFF}},
        {RegisterType::Uint16, 1e9, {0xFFFF}},
        {RegisterType::Uint16, nan, {0x0000}},
        {RegisterType::Int32, 3000000000.0, {0x7FFF, 0xFFFF}},
        {RegisterType::Int32, -3000000000.0, {0x8000, 0x0000}},
        {RegisterType::Int32, 2147483646.9, {0x7FFF, 0xFFFE}},
        {RegisterType::Int32, -2.5, {0xFFFF, 0xFFFE}},
        {RegisterType::Int32, -inf, {0x8000, 0x0000}},
        {RegisterType::Int32, nan, {0x0000, 0x0000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " value " << c.value);
        EXPECT_EQ(value_to_words(c.type, Endianness::Big, c.value), c.words);
    }
}

TEST(ValueCodec, Float32RoundsToNearestSingle) {
    auto words = value_to_words(RegisterType::Float32, Endianness::Big, 0.1);
    EXPECT_EQ(words, (Words{0x3DCC, 0xCCCD}));
    // Reading back yields the single widened to double, not the 0.1 that was written.
    EXPECT_EQ(parse_register(words, RegisterType::Float32, Endianness::Big), 0.10000000149011612);

    // Halfway between 1 and the next single rounds to even (1); just above rounds up.
    EXPECT_EQ(value_to_words(RegisterType::Float32, Endianness::Big, 1.0 + 0x1p-24), (Words{0x3F80, 0x0000}));
    // Singles just above 1 are 2^-23 apart, so 1.5 * 2^-24 is three quarters of a step.
    EXPECT_EQ(value_to_words(RegisterType::Float32, Endianness::Big, 1.0 + 0x1.8p-24), (Words{0x3F80, 0x0001}));
}

TEST(ValueCodec, Float32BeyondRangeBecomesInfinityAndNaNStaysNaN) {
    const double max = std::numeric_limits<float>::max();
    EXPECT_EQ(value_to_words(RegisterType::Float32, Endianness::Big, 1e300), (Words{0x7F80, 0x0000}));
    EXPECT_EQ(value_to_words(RegisterType::Float32, Endianness::Big, -1e39), (Words{0xFF80, 0x0000}));
    EXPECT_EQ(value_to_words(RegisterType::Float32, Endianness::Big, -inf), (Words{0xFF80, 0x0000}));
    // Just past FLT_MAX but nearer to it than to 2^128 still rounds to FLT_MAX.
    EXPECT_EQ(value_to_words(RegisterType::Float32, Endianness::Big, max * (1 + 0x1p-30)), (Words{0x7F7F, 0xFFFF}));
    // This is 2^128 - 2^103, exactly halfway between FLT_MAX and 2^128; the tie goes to even,
    // which here means infinity.
    EXPECT_EQ(value_to_words(RegisterType::Float32, Endianness::Big, 0x1.ffffffp+127), (Words{0x7F80, 0x0000}));

    const auto big = value_to_words(RegisterType::Float32, Endianness::Big, nan);
    // NaN has many bit patterns, so the words are reassembled and classified, not compared with
    // one fixed pattern.
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(std::uint32_t{big[0]} << 16 | big[1])));
    for (auto order : {Endianness::Big, Endianness::Little, Endianness::Swapped})
        EXPECT_TRUE(std::isnan(parse_register(value_to_words(RegisterType::Float32, order, nan), RegisterType::Float32, order)));
    EXPECT_TRUE(std::isinf(parse_register(Words{0x7F80, 0x0000}, RegisterType::Float32, Endianness::Big)));
}

TEST(ValueCodec, Float64KeepsTheBitPatternOfSpecialValues) {
    for (double v : {-0.0, inf, std::numeric_limits<double>::denorm_min()}) {
        auto back = parse_register(value_to_words(RegisterType::Float64, Endianness::Swapped, v), RegisterType::Float64,
                                   Endianness::Swapped);
        // Bits are compared because -0.0 == 0.0 would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v));
    }
}

TEST(ValueCodec, ParseUsesOnlyTheTypesWordsAndShortRunsReadAsNaN) {
    EXPECT_EQ(parse_register(Words{0x1234, 0x5678, 0x9999}, RegisterType::Int32, Endianness::Big), 305419896);
    EXPECT_EQ(parse_register(Words{0xFFFF, 0x0001}, RegisterType::Uint16, Endianness::Big), 65535);
    // Three of the four words are present. Filling the gap with a zero would give a believable
    // 1.5, so the short run must read as NaN.
    EXPECT_TRUE(std::isnan(parse_register(Words{0x3FF8, 0, 0}, RegisterType::Float64, Endianness::Big)));
    EXPECT_TRUE(std::isnan(parse_register(Words{}, RegisterType::Int16, Endianness::Big)));
}

}  // namespace
}  // namespace qv::modbus
