/*
 * Changes whole ranges of a store's tables, with pseudo-random values or by adding one, holding
 * the store lock across each range so that requests see it wholly before or wholly after.
 */
#include "modbus/simulator/bulk_values.hpp"

#include "modbus/simulator/rng.hpp"

namespace qv::modbus {

std::size_t randomise_range(SlaveState& store, Area area, std::uint16_t first, std::uint16_t last, std::uint64_t seed) {
    std::uint32_t state = rng_state_for_seed(seed);
    std::lock_guard lk(store.mutex());
    auto& table = store.table_unlocked(area);
    std::size_t written = 0;
    // The size_t index lets a range ending at 65535 finish; 16 bits would wrap to 0.
    for (std::size_t a = first; a <= last && a < table.size(); ++a, ++written) {
        state = xorshift32(state);
        // The top bits are kept: state 0x80010000 gives bit 1 or word 0x8001.
        table[a] = is_bits(area) ? static_cast<std::uint16_t>(state >> 31) : static_cast<std::uint16_t>(state >> 16);
    }
    return written;
}

void RegisterIncrements::add(IncrementRange range) {
    std::lock_guard lk(mutex_);
    ranges_.push_back(range);
}

void RegisterIncrements::clear() {
    std::lock_guard lk(mutex_);
    ranges_.clear();
}

std::size_t RegisterIncrements::size() const {
    std::lock_guard lk(mutex_);
    return ranges_.size();
}

// Takes the list's mutex before the store's. A register in two ranges rises by two and counts
// twice; 65535 wraps to 0.
std::size_t RegisterIncrements::apply(SlaveState& store) const {
    std::lock_guard lk(mutex_);
    std::size_t changed = 0;
    for (const auto& r : ranges_) {
        std::lock_guard hold(store.mutex());
        auto& table = store.table_unlocked(r.area);
        for (std::size_t a = r.first; a <= r.last && a < table.size(); ++a, ++changed)
            table[a] = static_cast<std::uint16_t>(table[a] + 1);
    }
    return changed;
}

}  // namespace qv::modbus
