#pragma once
// The slave's four tables: coils, discrete inputs, input registers and holding
// registers, of one length. One plain lock guards every access, held only for the copy
// or write itself. The length only grows (grow()), so a request found to fit before the
// lock is taken still fits under it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "modbus/server/slave_area.hpp"
#include "modbus/server/write_guards.hpp"

namespace qv::modbus {

class SlaveState {
public:
    explicit SlaveState(std::uint16_t register_count);

    std::size_t size() const { return size_.load(std::memory_order_acquire); }

    // Words (bits as 0 or 1) start .. min(start + count, N) - 1; empty when start >= N or
    // count is 0.
    std::vector<std::uint16_t> read_range(std::uint16_t start, std::uint16_t count, Area area = Area::Holding) const;
    // Fails (false) and changes nothing when address >= N. A bit table stores value != 0.
    bool write_one(std::uint16_t address, std::uint16_t value, Area area = Area::Holding);
    // Lengthens every table to `count`, new entries 0; never shortens. Returns the length
    // after the call.
    std::size_t grow(std::uint16_t count);

    // Batch access to the holding registers under one hold of the lock: the caller
    // checks indexes against size().
    class Batch {
    public:
        explicit Batch(SlaveState& s) : lock_(s.mutex_), regs_(s.table(Area::Holding)) {}
        std::size_t size() const { return regs_.size(); }
        std::uint16_t get(std::size_t i) const { return regs_[i]; }
        void set(std::size_t i, std::uint16_t v) { regs_[i] = v; }

    private:
        std::unique_lock<std::mutex> lock_;
        std::vector<std::uint16_t>& regs_;
    };
    Batch batch() { return Batch(*this); }

    // For callers that must do more under the same hold (the request service queues its
    // log entry before the lock is released).
    std::mutex& mutex() const { return mutex_; }
    std::vector<std::uint16_t>& registers_unlocked() { return table(Area::Holding); }
    std::vector<std::uint16_t>& table_unlocked(Area area) { return table(area); }

    // The holding registers whose writes are checked (null or empty: none, and the
    // request service's writes take their usual path).
    void set_write_guards(WriteGuards guards);
    bool has_write_guards() const { return has_guards_.load(std::memory_order_acquire); }
    // Under the lock: whether writing `words` from `start` keeps the guarded values in range.
    bool write_allowed_unlocked(std::size_t start, std::span<const std::uint16_t> words) const;

private:
    std::vector<std::uint16_t>& table(Area a) { return tables_[static_cast<std::size_t>(a)]; }
    const std::vector<std::uint16_t>& table(Area a) const { return tables_[static_cast<std::size_t>(a)]; }

    mutable std::mutex mutex_;
    std::array<std::vector<std::uint16_t>, 4> tables_;
    std::atomic<std::size_t> size_;
    WriteGuards guards_;
    std::atomic<bool> has_guards_{false};
};

using SlaveStore = std::shared_ptr<SlaveState>;

}  // namespace qv::modbus
