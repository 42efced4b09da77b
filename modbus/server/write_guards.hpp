#pragma once
// Holding registers that masters may set only within a range: the setpoints of a
// simulated instrument. A write that would leave one outside its range is refused
// (exception 03) and changes nothing.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qv::modbus {

struct GuardedValue {
    std::uint16_t address = 0;  // its first word
    std::uint8_t words = 2;     // 2: a single-precision float, 4: an unsigned 64-bit integer; high word first
    double min = 0;
    double max = 0;
};

using WriteGuards = std::shared_ptr<const std::vector<GuardedValue>>;

// Whether writing `words` from `start` into `table` (not yet changed) leaves every
// guarded value it touches, whole or in part, within its range. A value that would
// reach past the table's end is not checked.
bool write_keeps_guards(const std::vector<GuardedValue>& guards, const std::vector<std::uint16_t>& table,
                        std::size_t start, std::span<const std::uint16_t> words);

}  // namespace qv::modbus
