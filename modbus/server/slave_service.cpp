#include "modbus/server/slave_service.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "platform/clock.hpp"

namespace qv::modbus {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The store's length never changes, so whether a request fits, and therefore its log
// message, is known before the lock is taken; the lock then covers only the copy or write
// and the queuing.

Reply SlaveService::read_holding(const ReadHoldingRegisters& r) const {
    const std::uint64_t timestamp = unix_millis_now();
    const std::size_t n_regs = store_->size();
    const std::size_t start = r.start;
    std::size_t n = start >= n_regs ? 0 : std::min(start + r.quantity, n_regs) - start;
    // The codec never passes more than a reply can carry; stay within the list if it did.
    n = std::min<std::size_t>(n, max_read_quantity);
    SlaveLogEntry entry{timestamp, fc::read_holding_registers, r.start, r.quantity,
                        fmt::format("Read holding regs {}..{} ({} words)", start, start + n, n)};

    ReadRegistersResponse out;
    {
        std::lock_guard lk(store_->mutex());
        const auto& regs = store_->registers_unlocked();
        // A read from the end or beyond copies nothing and must not form an iterator past
        // the end (undefined, and an offset from null when the store is empty).
        if (n > 0)
            out.words.assign(regs.begin() + static_cast<std::ptrdiff_t>(start),
                             regs.begin() + static_cast<std::ptrdiff_t>(start + n));
        log_tx_.send(std::move(entry));
    }
    return out;
}

Reply SlaveService::write_single(const WriteSingleRegister& r) const {
    const std::uint64_t timestamp = unix_millis_now();
    const bool fits = r.address < store_->size();
    SlaveLogEntry entry{timestamp, fc::write_single_register, r.address, 1,
                        fits ? fmt::format("Write single reg {} = {}", r.address, r.value)
                             : fmt::format("Write rejected: addr {} out of range", r.address)};
    {
        std::lock_guard lk(store_->mutex());
        if (fits) store_->registers_unlocked()[r.address] = r.value;
        log_tx_.send(std::move(entry));
    }
    if (!fits) return ExceptionCode::IllegalDataAddress;
    return WriteSingleRegisterResponse{r.address, r.value};
}

Reply SlaveService::write_multiple(const WriteMultipleRegisters& r) const {
    const std::uint64_t timestamp = unix_millis_now();
    const std::size_t n_regs = store_->size();
    const std::size_t n = r.words.size();
    const std::size_t end = std::size_t{r.start} + n;
    const bool fits = end <= n_regs;
    const auto quantity = static_cast<std::uint16_t>(n);
    SlaveLogEntry entry{timestamp, fc::write_multiple_registers, r.start, quantity,
                        fits ? fmt::format("Write {} regs at {}..{}", n, r.start, end)
                             : fmt::format("Write rejected: {}..{} out of range (max {})", r.start, end, n_regs)};
    {
        std::lock_guard lk(store_->mutex());
        if (fits) std::copy(r.words.begin(), r.words.end(), store_->registers_unlocked().begin() + r.start);
        log_tx_.send(std::move(entry));
    }
    if (!fits) return ExceptionCode::IllegalDataAddress;
    return WriteMultipleRegistersResponse{r.start, quantity};
}

Reply SlaveService::call(const Request& request) const {
    return std::visit(Overloaded{
                          [&](const ReadHoldingRegisters& r) { return read_holding(r); },
                          [&](const WriteSingleRegister& r) { return write_single(r); },
                          [&](const WriteMultipleRegisters& r) { return write_multiple(r); },
                          // Input registers, coils and everything else: this slave has holding
                          // registers only.
                          [](const auto&) -> Reply { return ExceptionCode::IllegalFunction; },
                      },
                      request);
}

}  // namespace qv::modbus
