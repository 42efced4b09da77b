/*
 * Rebuilds each guarded value that a proposed write overlaps, as it would read afterwards, and
 * compares it with its limits without touching the table.
 */
#include "modbus/server/write_guards.hpp"

#include <bit>

namespace qv::modbus {

bool write_keeps_guards(const std::vector<GuardedValue>& guards, const std::vector<std::uint16_t>& table,
                        std::size_t start, std::span<const std::uint16_t> words) {
    const std::size_t end = start + words.size();
    for (const auto& g : guards) {
        const std::size_t from = g.address;
        const std::size_t to = from + g.words;
        if (to <= start || from >= end || to > table.size()) continue;
        // The value as it would read after the write: the new words over the old.
        std::uint64_t bits = 0;
        for (std::size_t a = from; a < to; ++a) {
            // For a float at 40, a write of register 41 alone takes word 40 from the table and
            // word 41 from the request.
            const std::uint16_t w = a >= start && a < end ? words[a - start] : table[a];
            bits = (bits << 16) | w;
        }
        const double value = g.words == 4 ? static_cast<double>(bits)
                                          : static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
        // Written as a negated test because NaN fails both comparisons.
        if (!(value >= g.min && value <= g.max)) return false;  // NaN too
    }
    return true;
}

}  // namespace qv::modbus
