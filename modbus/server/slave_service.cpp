/*
 * Answers decoded Modbus requests from the store's tables and logs the reads and writes among
 * them. call() counts the request, turns writes away on a read-only unit and otherwise picks a
 * handler by request type. A handler checks the range and words its log entry first, then touches
 * the table and queues the entry under the store's mutex, so the log follows the order in which
 * requests reached the tables. Holding register writes take a path of their own when the store has
 * write guards, since these can refuse values. A request past the end changes nothing and gets
 * IllegalDataAddress.
 */
#include "modbus/server/slave_service.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>

#include "platform/clock.hpp"

namespace qv::modbus {

namespace {

// Joins several lambdas into one callable for std::visit. A request type that no lambda accepts
// then fails to compile instead of going unanswered.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// "Read coils 0..15" for a range of quantity q from start (q >= 1): one string made once,
// as every served request makes one.
std::string range_text(std::string_view verb, Area area, std::size_t start, std::size_t q) {
    return fmt::format("{} {} {}..{}", verb, area_plural(area), start, start + q - 1);
}

std::string past_end(std::size_t n) { return fmt::format("past the end ({})", n); }

// Tells the processor that this is a spin loop; on other architectures it does nothing and the
// loop in hold() merely spins faster.
void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The store lock is held for well under a microsecond per request, but loops serving at
// the same time find it taken a few times in a hundred requests. Sleeping on it then costs
// a context switch and, on a busy machine, a wait of milliseconds for a core: the p99 of
// every master. A short spin outlasts any holder that is not itself descheduled.
std::unique_lock<std::mutex> hold(std::mutex& m) {
    // Tries once, then up to 128 times with a pause between, and only then blocks. The returned
    // lock owns the mutex in every case, and the caller holds it until the lock is destroyed.
    std::unique_lock lk(m, std::try_to_lock);
    for (int i = 0; !lk.owns_lock() && i < 128; ++i) {
        cpu_pause();
        lk.try_lock();
    }
    if (!lk.owns_lock()) lk.lock();
    return lk;
}

}  // namespace

// These are the functions call() has handlers for; a function added to one place needs adding to
// the other.
ServedFunctions SlaveService::served() {
    return ServedFunctions::only({fc::read_coils, fc::read_discrete_inputs, fc::read_holding_registers,
                                  fc::read_input_registers, fc::write_single_coil, fc::write_single_register,
                                  fc::write_multiple_coils, fc::write_multiple_registers});
}

// Tables only grow, so whether a request fits, and therefore its log message, is known
// before the lock is taken; the lock then covers only the copy or write and the queuing.

template <class Apply>
void SlaveService::record(SlaveLogEntry entry, bool fits, Apply&& apply) const {
    entry.unit_id = unit_id_;
    // Rejected requests take the lock too, though they touch no table, so that their records keep
    // their place among the others. The entry is queued before the lock goes; sent after it, two
    // requests could be logged in the opposite order to their effect.
    const auto lk = hold(store_->mutex());
    if (fits) apply();
    log_tx_.send(std::move(entry));
}

template <std::uint8_t F>
Reply SlaveService::read(const ReadRange<F>& r, Area area) const {
    const std::uint64_t timestamp = unix_millis_now();
    const std::size_t n_regs = store_->size();
    // The codec passes quantities of 1 to 125 (2000 bits) only.
    const std::size_t q = std::min<std::size_t>(r.quantity, is_bits(area) ? max_read_bits : max_read_quantity);
    // The start is widened before adding, so 65535 + 2 gives 65537 and not 1. With a size of 100,
    // start 98 and quantity 2 fit (100 <= 100), quantity 3 does not. A quantity of 0 never fits.
    const bool fits = q > 0 && std::size_t{r.start} + q <= n_regs;
    // The entry keeps the quantity as requested, while the text uses the limited one. The rejected
    // text counts at least 1, because a quantity of 0 at start 0 would make the unsigned end of
    // the range wrap around.
    SlaveLogEntry entry{timestamp, F, r.start, r.quantity,
                        fits ? range_text("Read", area, r.start, q)
                             : range_text("Read rejected:", area, r.start, std::max<std::size_t>(q, 1)) + " " +
                                   past_end(n_regs),
                        fits ? SlaveLogKind::Request : SlaveLogKind::Error};
    // Starts as the refusal; the callback replaces it, and record() runs that just for a request
    // that fits.
    Reply out = ExceptionCode::IllegalDataAddress;
    record(std::move(entry), fits, [&] {
        // Fetched inside the callback because record() holds the store's mutex there, which the
        // unlocked accessors rely on.
        const auto from = store_->table_unlocked(area).begin() + r.start;
        if (is_bits(area)) {
            ReadBitsResponse bits;
            // Rounds up to whole bytes, lowest bit first: 10 bits need (10 + 7) / 8 = 2 bytes, and
            // the tenth (i = 9) lands in byte 1, bit 1.
            bits.bytes.resize((q + 7) / 8);  // zeroed: the padding stays 0
            for (std::size_t i = 0; i < q; ++i)
                if (from[static_cast<std::ptrdiff_t>(i)]) bits.bytes[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
            out = bits;
        } else {
            ReadRegistersResponse words;
            words.words.assign(from, from + static_cast<std::ptrdiff_t>(q));
            out = words;
        }
    });
    return out;
}

Reply SlaveService::write_single(const WriteSingleRegister& r) const {
    const std::size_t n_regs = store_->size();
    const bool fits = r.address < n_regs;
    SlaveLogEntry entry{unix_millis_now(), fc::write_single_register, r.address, 1,
                        fits ? fmt::format("Write holding register {} = {}", r.address, r.value)
                             : fmt::format("Write rejected: holding register {} {}", r.address, past_end(n_regs)),
                        fits ? SlaveLogKind::Request : SlaveLogKind::Error};
    // Whether guards allow the value can be told only under the lock, so the entry worded here as
    // a success may still become a refusal in write_guarded(). A write past the end skips the
    // guards and is rejected below.
    if (fits && store_->has_write_guards())
        return write_guarded(std::move(entry), std::span(&r.value, 1), WriteSingleRegisterResponse{r.address, r.value});
    record(std::move(entry), fits, [&] { store_->registers_unlocked()[r.address] = r.value; });
    if (!fits) return ExceptionCode::IllegalDataAddress;
    return WriteSingleRegisterResponse{r.address, r.value};
}

Reply SlaveService::write_coil(const WriteSingleCoil& r) const {
    const std::size_t n_regs = store_->size();
    const bool fits = r.address < n_regs;
    SlaveLogEntry entry{unix_millis_now(), fc::write_single_coil, r.address, 1,
                        fits ? fmt::format("Write coil {} = {}", r.address, r.on ? "ON" : "OFF")
                             : fmt::format("Write rejected: coil {} {}", r.address, past_end(n_regs)),
                        fits ? SlaveLogKind::Request : SlaveLogKind::Error};
    // Coils have no guard check; the table holds 0 or 1 per address, whatever the request's
    // encoding was.
    record(std::move(entry), fits, [&] { store_->table_unlocked(Area::Coil)[r.address] = r.on ? 1 : 0; });
    if (!fits) return ExceptionCode::IllegalDataAddress;
    return WriteSingleCoilResponse{r.address, r.on};
}

Reply SlaveService::write_multiple(const WriteMultipleRegisters& r) const {
    const std::size_t n_regs = store_->size();
    const std::size_t n = r.words.size();
    const bool fits = std::size_t{r.start} + n <= n_regs;
    const auto quantity = static_cast<std::uint16_t>(n);
    SlaveLogEntry entry{unix_millis_now(), fc::write_multiple_registers, r.start, quantity,
                        fits ? range_text("Write", Area::Holding, r.start, n)
                             : range_text("Write rejected:", Area::Holding, r.start, n) + " " + past_end(n_regs),
                        fits ? SlaveLogKind::Request : SlaveLogKind::Error};
    if (fits && store_->has_write_guards()) {
        // The array outlives the call that reads it through the span, and just its first n words
        // are passed on, so the zeros behind them never reach the table.
        std::array<std::uint16_t, max_write_quantity> words{};
        std::copy(r.words.begin(), r.words.end(), words.begin());  // the codec passes at most max_write_quantity
        return write_guarded(std::move(entry), std::span(words.data(), n),
                             WriteMultipleRegistersResponse{r.start, quantity});
    }
    record(std::move(entry), fits,
           [&] { std::copy(r.words.begin(), r.words.end(), store_->registers_unlocked().begin() + r.start); });
    if (!fits) return ExceptionCode::IllegalDataAddress;
    return WriteMultipleRegistersResponse{r.start, quantity};
}

Reply SlaveService::write_coils(const WriteMultipleCoils& r) const {
    const std::size_t n_regs = store_->size();
    const std::size_t n = r.quantity;
    const bool fits = std::size_t{r.start} + n <= n_regs;
    SlaveLogEntry entry{unix_millis_now(), fc::write_multiple_coils, r.start, r.quantity,
                        fits ? range_text("Write", Area::Coil, r.start, n)
                             : range_text("Write rejected:", Area::Coil, r.start, n) + " " + past_end(n_regs),
                        fits ? SlaveLogKind::Request : SlaveLogKind::Error};
    record(std::move(entry), fits, [&] {
        auto to = store_->table_unlocked(Area::Coil).begin() + r.start;
        // The reverse of the packing in read(): for i = 9 it takes byte 1, shifts by 1 and keeps
        // the lowest bit, so each address gets 0 or 1.
        for (std::size_t i = 0; i < n; ++i) to[static_cast<std::ptrdiff_t>(i)] = (r.bits[i / 8] >> (i % 8)) & 1u;
    });
    if (!fits) return ExceptionCode::IllegalDataAddress;
    return WriteMultipleCoilsResponse{r.start, r.quantity};
}

// Does not go through record(), since the outcome depends on a check made under the lock. Check
// and copy share one hold of the mutex, so no other holder can change the registers between them.
// The caller must have checked the range already: nothing here compares it with the store's size.
Reply SlaveService::write_guarded(SlaveLogEntry entry, std::span<const std::uint16_t> words, Reply ok) const {
    const auto lk = hold(store_->mutex());
    // The words are judged together: if they are refused, none of them is written.
    if (!store_->write_allowed_unlocked(entry.address, words)) {
        entry.kind = SlaveLogKind::Error;
        // Replaces the success text the caller prepared.
        entry.message = range_text("Write refused (out of the setpoint's range):", Area::Holding, entry.address,
                                   words.size());
        log_tx_.send(std::move(entry));
        return ExceptionCode::IllegalDataValue;
    }
    std::copy(words.begin(), words.end(), store_->registers_unlocked().begin() + entry.address);
    log_tx_.send(std::move(entry));
    return ok;
}

Reply SlaveService::refuse_write(SlaveLogEntry entry) const {
    entry.kind = SlaveLogKind::Error;
    // Passing false keeps the empty callback from running; record() is used for its place in the
    // log order.
    record(std::move(entry), false, [] {});
    return ExceptionCode::IllegalFunction;
}

Reply SlaveService::call(const Request& request) const {
    // Counted before anything is decided, so refused writes and unknown functions count as well. A
    // service without counters skips this.
    if (counters_) counters_->request_served();
    // A read-only slave's writes are answered as a function it does not serve, and logged
    // in the store's order like any other request.
    if (read_only_) {
        // The range is not checked here, so a write past the end also gets IllegalFunction on a
        // read-only unit. Reads and unknown functions match none of the four tests and go on to
        // the dispatch below.
        constexpr std::string_view refused = "Write refused (read-only):";
        const std::uint64_t now = unix_millis_now();
        if (const auto* r = std::get_if<WriteSingleRegister>(&request))
            return refuse_write({now, fc::write_single_register, r->address, 1,
                                 fmt::format("{} holding register {} = {}", refused, r->address, r->value)});
        if (const auto* r = std::get_if<WriteSingleCoil>(&request))
            return refuse_write({now, fc::write_single_coil, r->address, 1,
                                 fmt::format("{} coil {} = {}", refused, r->address, r->on ? "ON" : "OFF")});
        if (const auto* r = std::get_if<WriteMultipleRegisters>(&request)) {
            const auto n = static_cast<std::uint16_t>(r->words.size());
            // At least 1 for the same reason as in read(): the text ends at start + quantity - 1.
            return refuse_write({now, fc::write_multiple_registers, r->start, n,
                                 range_text(refused, Area::Holding, r->start, std::max<std::size_t>(n, 1))});
        }
        if (const auto* r = std::get_if<WriteMultipleCoils>(&request))
            return refuse_write({now, fc::write_multiple_coils, r->start, r->quantity,
                                 range_text(refused, Area::Coil, r->start, std::max<std::size_t>(r->quantity, 1))});
    }
    // Other is answered without taking the store's lock and without a log entry.
    return std::visit(Overloaded{
                          [&](const ReadCoils& r) { return read(r, Area::Coil); },
                          [&](const ReadDiscreteInputs& r) { return read(r, Area::Discrete); },
                          [&](const ReadHoldingRegisters& r) { return read(r, Area::Holding); },
                          [&](const ReadInputRegisters& r) { return read(r, Area::Input); },
                          [&](const WriteSingleRegister& r) { return write_single(r); },
                          [&](const WriteSingleCoil& r) { return write_coil(r); },
                          [&](const WriteMultipleRegisters& r) { return write_multiple(r); },
                          [&](const WriteMultipleCoils& r) { return write_coils(r); },
                          [](const Other&) -> Reply { return ExceptionCode::IllegalFunction; },
                      },
                      request);
}

}  // namespace qv::modbus
