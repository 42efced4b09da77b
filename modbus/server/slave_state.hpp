#pragma once
// The slave's holding-register table. Its length is fixed at creation; one plain lock
// guards every access, held only for the copy or write itself.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::modbus {

class SlaveState {
public:
    explicit SlaveState(std::uint16_t register_count) : registers_(register_count, 0) {}

    std::size_t size() const { return registers_.size(); }  // fixed, no lock needed

    // Words start .. min(start + count, N) - 1; empty when start >= N or count is 0.
    std::vector<std::uint16_t> read_range(std::uint16_t start, std::uint16_t count) const;
    // Fails (false) and changes nothing when address >= N.
    bool write_one(std::uint16_t address, std::uint16_t value);

    // Batch access under one hold of the lock: the caller checks indexes against size().
    class Batch {
    public:
        explicit Batch(SlaveState& s) : lock_(s.mutex_), regs_(s.registers_) {}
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
    std::vector<std::uint16_t>& registers_unlocked() { return registers_; }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint16_t> registers_;
};

using SlaveStore = std::shared_ptr<SlaveState>;

}  // namespace qv::modbus
