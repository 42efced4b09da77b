#include "modbus/server/slave_state.hpp"

#include <algorithm>

namespace qv::modbus {

std::vector<std::uint16_t> SlaveState::read_range(std::uint16_t start, std::uint16_t count) const {
    std::lock_guard lk(mutex_);
    const std::size_t n = registers_.size();
    if (start >= n || count == 0) return {};
    const std::size_t end = std::min<std::size_t>(std::size_t(start) + count, n);
    return {registers_.begin() + start, registers_.begin() + static_cast<std::ptrdiff_t>(end)};
}

bool SlaveState::write_one(std::uint16_t address, std::uint16_t value) {
    std::lock_guard lk(mutex_);
    if (address >= registers_.size()) return false;
    registers_[address] = value;
    return true;
}

}  // namespace qv::modbus
