#pragma once
// What a running slave has done so far, read by the status command while it serves:
// the masters connected now (TCP) and the requests its tables answered. Shared by the
// server task, its connections and the request service; every count is a relaxed
// atomic, so counting costs a serving loop no lock.
#include <atomic>
#include <cstdint>
#include <memory>

namespace qv::modbus {

class SlaveCounters {
public:
    // Held by a connection while its master is connected.
    class Seat {
    public:
        explicit Seat(std::shared_ptr<SlaveCounters> c) : counters_(std::move(c)) {
            if (counters_) counters_->masters_.fetch_add(1, std::memory_order_relaxed);
        }
        Seat(Seat&&) noexcept = default;
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;
        Seat& operator=(Seat&&) = delete;
        ~Seat() {
            if (counters_) counters_->masters_.fetch_sub(1, std::memory_order_relaxed);
        }

    private:
        std::shared_ptr<SlaveCounters> counters_;
    };

    void request_served() { requests_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t requests() const { return requests_.load(std::memory_order_relaxed); }
    std::uint32_t masters() const { return masters_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<std::uint32_t> masters_{0};
};

using SharedSlaveCounters = std::shared_ptr<SlaveCounters>;

}  // namespace qv::modbus
