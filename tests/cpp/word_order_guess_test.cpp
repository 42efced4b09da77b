// The word-order guess on words made here, for what the pymodbus tests cannot reach: a
// reading rejected in every order, the 16-bit types, ties, and motion between polls.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scan/word_order_guess.hpp"
#include "modbus/types/json_forms.hpp"

namespace qv::scan {
namespace {

using modbus::RegisterType;

// "float32 big 230.5 best" per reading, in rank order.
std::vector<std::string> ranking(const std::vector<std::vector<std::uint16_t>>& polls,
                                 std::optional<RegisterType> type = std::nullopt) {
    auto r = guess_word_order(polls, type);
    if (!r) return {"error: " + r.error()};
    std::vector<std::string> out;
    for (const auto& g : *r) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", std::isnan(g.value) ? std::nan("") : g.value);
        if (std::isnan(g.value)) std::snprintf(value, sizeof value, "nan");
        out.push_back(std::string(modbus::to_text(g.type)) + " " + modbus::to_text(g.order) + " " + value +
                      (g.score == 0 ? " rejected" : "") + (g.best ? " best" : ""));
    }
    return out;
}

TEST(WordOrderGuess, NothingIsBestWhenEveryReadingIsRejected) {
    // FFFF FFFF is not a number in any order.
    const auto r = ranking({{0xFFFF, 0xFFFF}}, RegisterType::Float32);
    EXPECT_EQ(r, (std::vector<std::string>{"float32 big nan rejected", "float32 little nan rejected",
                                           "float32 swapped nan rejected", "float32 little_swapped nan rejected"}));
}

TEST(WordOrderGuess, SixteenBitTypesAreRankedOnceEach) {
    // Near the top of the unsigned range: a small negative number read as unsigned.
    EXPECT_EQ(ranking({{0xFF9C}}), (std::vector<std::string>{"int16 big -100 best", "uint16 big 65436"}));
    EXPECT_EQ(ranking({{230}}), (std::vector<std::string>{"uint16 big 230 best", "int16 big 230"}));
}

TEST(WordOrderGuess, EqualReadingsKeepTheStandardOrderFirst) {
    // 0000 0000 reads 0 everywhere: no reason to prefer any but the standard's.
    const auto r = ranking({{0, 0}}, RegisterType::Int32);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], "int32 big 0 best");
}

TEST(WordOrderGuess, AValueThatMovesSmoothlyBetweenPollsSaysSo) {
    // uint32 70000, 70001, 70002 in AB CD; read CD AB it is near 3e8.
    const std::vector<std::vector<std::uint16_t>> polls{{1, 4464}, {1, 4465}, {1, 4466}};
    const auto r = ranking(polls, RegisterType::Uint32);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0], "uint32 big 70002 best");
    auto g = guess_word_order(polls, RegisterType::Uint32);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ((*g)[0].reason, "70002 is of a plausible magnitude; moved smoothly over 3 polls");
}

TEST(WordOrderGuess, AFloatWhoseValueJumpsBetweenPollsRanksLower) {
    // 230.0 then 231.0 in AB CD (4366 0000, 4367 0000): byte-swapped, 6643 0000 then
    // 6743 0000 make 2.3e23 and 9.2e23, a jump of three quarters.
    auto g = guess_word_order({{0x4366, 0x0000}, {0x4367, 0x0000}}, RegisterType::Float32);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ((*g)[0].order, modbus::Endianness::Big);
    for (const auto& other : *g)
        if (other.order == modbus::Endianness::Swapped) EXPECT_EQ(other.reason, "9.20861e+23 is of an unlikely magnitude; jumped between polls");
}

}  // namespace
}  // namespace qv::scan
