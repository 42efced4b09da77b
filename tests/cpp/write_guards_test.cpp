// Which writes keep a guarded setpoint in its range: whole and partial writes of a float
// and of a 64-bit counter, writes beside them, and a value cut by the table's end.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modbus/server/write_guards.hpp"

namespace qv::modbus {
namespace {

std::vector<std::uint16_t> f32(float v) {
    const auto b = std::bit_cast<std::uint32_t>(v);
    return {static_cast<std::uint16_t>(b >> 16), static_cast<std::uint16_t>(b)};
}

struct GuardCase {
    std::string what;
    std::size_t start;
    std::vector<std::uint16_t> words;
    bool allowed;
};

TEST(WriteGuards, WritesThatTouchASetpointMustLeaveItInRange) {
    // A float 0..100 at 2-3 holding 100.0 (0x42C8 0x0000), a counter 0..1000 at 4-7 holding 5.
    const std::vector<GuardedValue> guards{{2, 2, 0, 100}, {4, 4, 0, 1000}, {9, 2, 0, 1}};
    std::vector<std::uint16_t> table(10, 0);
    table[2] = 0x42C8;
    table[7] = 5;
    auto cat = [](std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<GuardCase> cases{
        {"the float set in range", 2, f32(42.5f), true},
        {"the float set above", 2, f32(100.5f), false},
        {"the float set below", 2, f32(-0.5f), false},
        {"the float set to NaN", 2, f32(std::numeric_limits<float>::quiet_NaN()), false},
        {"its high word alone, making 200", 2, {0x4348}, false},
        {"its high word alone, making 50", 2, {0x4248}, true},
        {"its low word alone, still about 100", 3, {0x0001}, false},  // 100.00001
        {"its low word alone, from 0 to 0", 3, {0x0000}, true},
        {"beside it", 0, {0xFFFF, 0xFFFF}, true},
        {"across both, the counter in range", 0, cat({7, 7}, cat(f32(1.0f), {0, 0, 0, 999})), true},
        {"across both, the counter too large", 2, cat(f32(1.0f), {0, 0, 0, 1001}), false},
        {"the counter's top word alone", 4, {1}, false},
        {"a value cut by the table's end is not checked", 9, {0xFFFF}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write_keeps_guards(guards, table, c.start, c.words), c.allowed) << c.what;
}

}  // namespace
}  // namespace qv::modbus
