#pragma once
// Bulk changes to a slave's tables beside the simulated instrument: random words over a
// range (repeatable from a seed), and ranges of registers that count up by one at every
// tick, as a master testing its counter handling wants.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "modbus/server/slave_area.hpp"
#include "modbus/server/slave_state.hpp"

namespace qv::modbus {

// Fills first..last (inclusive, last < the store's size) of the area with words of the
// generator started from the seed (0 or 1 in the bit tables). Returns how many it wrote.
std::size_t randomise_range(SlaveState& store, Area area, std::uint16_t first, std::uint16_t last, std::uint64_t seed);

struct IncrementRange {
    Area area = Area::Holding;  // holding or input registers
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

// The ranges counted up at each tick, shared by the commands that set them and the tick
// task. A plain lock, held only for a copy, a change or one pass over the store.
class RegisterIncrements {
public:
    void add(IncrementRange range);
    void clear();
    std::size_t size() const;
    // Adds 1 to every register of every range (65535 wraps to 0), each range under one
    // hold of the store's lock. Returns how many registers changed.
    std::size_t apply(SlaveState& store) const;

private:
    mutable std::mutex mutex_;
    std::vector<IncrementRange> ranges_;
};

using SharedRegisterIncrements = std::shared_ptr<RegisterIncrements>;

}  // namespace qv::modbus
