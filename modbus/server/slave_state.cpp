/*
 * Keeps four equally long word tables behind one mutex. The write_allowed_unlocked check takes no
 * lock itself, so its caller must hold it through the write that follows. The length and the
 * has-guards flag are atomics, readable without the mutex.
 */
#include "modbus/server/slave_state.hpp"

#include <algorithm>

namespace qv::modbus {

SlaveState::SlaveState(std::uint16_t register_count) : size_(register_count) {
    for (auto& t : tables_) t.assign(register_count, 0);
}

std::vector<std::uint16_t> SlaveState::read_range(std::uint16_t start, std::uint16_t count, Area area) const {
    std::lock_guard lk(mutex_);
    const auto& t = table(area);
    const std::size_t n = t.size();
    if (start >= n || count == 0) return {};
    // Summed as size_t, so it cannot wrap at 16 bits: start 65000 with count 1000 gives 66000,
    // then cut to n.
    const std::size_t end = std::min<std::size_t>(std::size_t(start) + count, n);
    return {t.begin() + start, t.begin() + static_cast<std::ptrdiff_t>(end)};
}

bool SlaveState::write_one(std::uint16_t address, std::uint16_t value, Area area) {
    std::lock_guard lk(mutex_);
    auto& t = table(area);
    if (address >= t.size()) return false;
    t[address] = is_bits(area) ? std::uint16_t(value != 0) : value;
    return true;
}

std::size_t SlaveState::grow(std::uint16_t count) {
    std::lock_guard lk(mutex_);
    if (count > size_.load(std::memory_order_relaxed)) {
        for (auto& t : tables_) t.resize(count, 0);
        // Stored after every table is resized, so a length read without the lock never exceeds the
        // tables.
        size_.store(count, std::memory_order_release);
    }
    return size_.load(std::memory_order_relaxed);
}

void SlaveState::set_write_guards(WriteGuards guards) {
    std::lock_guard lk(mutex_);
    // Must precede the move, which empties `guards`.
    has_guards_.store(guards && !guards->empty(), std::memory_order_release);
    guards_ = std::move(guards);
}

bool SlaveState::write_allowed_unlocked(std::size_t start, std::span<const std::uint16_t> words) const {
    return !guards_ || write_keeps_guards(*guards_, table(Area::Holding), start, words);
}

}  // namespace qv::modbus
