/*
 * Weighs a unit's faults against each request and keeps the fault list usable while requests are
 * served and commands change it. A request is reduced to RequestFacts, the free decide() matches
 * these against the list, and the caller gets a FaultVerdict to carry out; nothing here waits,
 * drops or closes by itself. The random generator and the end of the busy time live in FaultState,
 * which FaultPlan touches under its mutex. A busy fault starts to act after wrote() was called,
 * since that call sets the time decide() compares with.
 */
#include "modbus/server/fault_plan.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "platform/clock.hpp"

namespace qv::modbus {

namespace {

// Both name lookups search this table, so a new FaultKind needs a row here and a larger array
// size; without one its name reads "?" and it cannot be found by name.
constexpr std::array<std::pair<FaultKind, std::string_view>, 6> kind_names{{
    {FaultKind::Delay, "delay"},
    {FaultKind::Drop, "drop"},
    {FaultKind::Exception, "exception"},
    {FaultKind::Busy, "busy"},
    {FaultKind::CloseAfter, "close_after"},
    {FaultKind::WrongTransaction, "wrong_transaction"},
}};

// Returns the first match, which is the sole one in a list kept by FaultPlan::set(). The pointer
// leads into the caller's list and holds until that list changes.
const Fault* find(std::span<const Fault> faults, FaultKind kind) {
    for (const auto& f : faults)
        if (f.kind == kind) return &f;
    return nullptr;
}

// Whether a fault narrowed to a function and an address range covers the request: it
// does when the request's addresses touch the range at all.
bool covers(const Fault& f, const RequestFacts& r) {
    if (f.function && *f.function != r.function) return false;
    // A missing bound leaves that side open: with just first = 100 set, the range is 100..65535.
    const unsigned first = f.first.value_or(0);
    const unsigned last = f.last.value_or(0xFFFF);
    // Worked out in unsigned, so a request at 65535 with quantity 2 ends at 65536 instead of
    // wrapping to 0. A quantity of 0 counts as one address. Example: first 10, quantity 5 ends at
    // 14, which touches a range 14..20 but not 15..20.
    const unsigned req_last = unsigned{r.first} + std::max<unsigned>(r.quantity, 1) - 1;
    return r.first <= last && req_last >= first;
}

std::string narrowing(const Fault& f) {
    std::string out;
    if (f.function) out += fmt::format(" on function {}", *f.function);
    if (f.first || f.last) out += fmt::format(", addresses {}..{}", f.first.value_or(0), f.last.value_or(0xFFFF));
    return out;
}

}  // namespace

std::string_view fault_kind_name(FaultKind kind) {
    for (const auto& [k, name] : kind_names)
        if (k == kind) return name;
    return "?";
}

std::optional<FaultKind> fault_kind_from(std::string_view name) {
    for (const auto& [k, n] : kind_names)
        if (n == name) return k;
    return std::nullopt;
}

Result<void> check_fault(const Fault& f) {
    // Each case looks at the fields its kind uses; the others may hold anything, apart from the
    // address range, which is checked for all kinds after the switch.
    switch (f.kind) {
        case FaultKind::Delay:
            if (f.min_ms > f.max_ms) return Err{fmt::format("The delay {}-{} ms is backwards", f.min_ms, f.max_ms)};
            if (f.max_ms > max_fault_delay_ms)
                return Err{fmt::format("A delay is at most {} ms ({} s)", max_fault_delay_ms, max_fault_delay_ms / 1000)};
            break;
        case FaultKind::Drop:
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused too; the busy time below does the same.
            if (!(f.fraction >= 0 && f.fraction <= 1)) return Err{"The share of requests dropped is 0 to 1"};
            break;
        case FaultKind::Exception:
            if (f.code < 1 || f.code > 11) return Err{"An exception code is 1 to 11 (01 to 0B)"};
            break;
        case FaultKind::Busy:
            if (!(f.seconds > 0 && f.seconds <= 3600)) return Err{"A busy time is more than 0 and at most 3600 s"};
            break;
        case FaultKind::CloseAfter:
            if (f.requests < 1) return Err{"A connection is closed after at least 1 request"};
            break;
        case FaultKind::WrongTransaction: break;
    }
    // One bound alone cannot be backwards, as the other side then defaults to 0 or 65535.
    if (f.first && f.last && *f.first > *f.last)
        return Err{fmt::format("The range {}..{} is backwards", *f.first, *f.last)};
    return {};
}

std::string describe_fault(const Fault& f) {
    switch (f.kind) {
        case FaultKind::Delay:
            if (f.min_ms == f.max_ms) return fmt::format("delay {} ms{}", f.min_ms, narrowing(f));
            return fmt::format("delay {}-{} ms{}", f.min_ms, f.max_ms, narrowing(f));
        case FaultKind::Drop: return fmt::format("drop {:g}% of requests", f.fraction * 100);
        // Two hex digits, as Modbus codes are usually written: code 11 reads "exception 0B".
        case FaultKind::Exception: return fmt::format("exception {:02X}{}", f.code, narrowing(f));
        case FaultKind::Busy: return fmt::format("busy {:g} s after each write", f.seconds);
        case FaultKind::CloseAfter: return fmt::format("close the connection after {} requests", f.requests);
        case FaultKind::WrongTransaction: return "answer with a wrong transaction id";
    }
    return "?";
}

RequestFacts facts_of(const Request& request) {
    return std::visit(
        [](const auto& r) -> RequestFacts {
            using T = std::decay_t<decltype(r)>;
            // Writes of several registers take their quantity from the words carried, while coils
            // are packed into bytes and need the quantity field. Other has no known address, so it
            // stands as address 0, quantity 1: a fault narrowed to 100..200 does not cover it, one
            // without a range can.
            if constexpr (std::is_same_v<T, WriteSingleRegister>)
                return {fc::write_single_register, r.address, 1, true};
            else if constexpr (std::is_same_v<T, WriteSingleCoil>)
                return {fc::write_single_coil, r.address, 1, true};
            else if constexpr (std::is_same_v<T, WriteMultipleRegisters>)
                return {fc::write_multiple_registers, r.start, static_cast<std::uint16_t>(r.words.size()), true};
            else if constexpr (std::is_same_v<T, WriteMultipleCoils>)
                return {fc::write_multiple_coils, r.start, r.quantity, true};
            else if constexpr (std::is_same_v<T, Other>)
                return {r.function, 0, 1, false};
            else
                return {T::function, r.start, r.quantity, false};
        },
        request);
}

// Drop goes first (a dropped request has no answer to delay); then busy and exception
// choose the answer; the delay holds back whatever answer there is.
FaultVerdict decide(std::span<const Fault> faults, const RequestFacts& request, FaultClock::time_point now,
                    FaultState& state) {
    FaultVerdict v;
    // Set before the drop check, so the verdict of a dropped request carries the limit as well.
    if (const auto* f = find(faults, FaultKind::CloseAfter)) v.close_after = f->requests;
    if (const auto* f = find(faults, FaultKind::Drop); f && f->fraction > 0) {
        // The draw is from 0 up to but not including 1, so a fraction of 1 drops every request and
        // 0.25 about one in four.
        if (std::uniform_real_distribution<double>(0, 1)(state.random) < f->fraction) {
            v.drop = true;
            v.error = true;
            v.log = fmt::format("Fault: request not answered ({})", describe_fault(*f));
            return v;
        }
    }
    std::string acted;
    // Busy wins over a set exception and ignores function and addresses: until the time is up,
    // reads are refused like writes.
    if (find(faults, FaultKind::Busy) && now < state.busy_until) {
        v.exception = ExceptionCode::ServerDeviceBusy;
        // Rounded up, so a remaining 0.2 ms is logged as 1 ms and not as 0.
        acted = fmt::format("answered exception 06 (busy for {} ms more)",
                            std::chrono::ceil<std::chrono::milliseconds>(state.busy_until - now).count());
    } else if (const auto* f = find(faults, FaultKind::Exception); f && covers(*f, request)) {
        v.exception = static_cast<ExceptionCode>(f->code);
        acted = fmt::format("answered exception {:02X} ({})", f->code, describe_fault(*f));
    }
    if (const auto* f = find(faults, FaultKind::Delay); f && covers(*f, request)) {
        // Both ends of the range can be drawn. The generator is the one Drop uses, so a ranged
        // delay beside a drop fault changes which requests are dropped; a fixed delay takes no
        // draw.
        const std::uint32_t ms = f->min_ms == f->max_ms
                                     ? f->min_ms
                                     : std::uniform_int_distribution<std::uint32_t>(f->min_ms, f->max_ms)(state.random);
        v.delay = std::chrono::milliseconds(ms);
        acted += fmt::format("{}answer held {} ms ({})", acted.empty() ? "" : ", ", ms, describe_fault(*f));
    }
    if (find(faults, FaultKind::WrongTransaction)) {
        v.wrong_transaction = true;
        acted += std::string(acted.empty() ? "" : ", ") + "answered with a wrong transaction id";
    }
    if (!acted.empty()) {
        v.log = "Fault: " + acted;
        // A delay alone still gives the right answer, so it is logged as info.
        v.error = v.exception.has_value() || v.wrong_transaction;
    }
    return v;
}

void note_write(std::span<const Fault> faults, FaultClock::time_point now, FaultState& state) {
    // The end is set anew and not added up: with 2 s, writes noted at 0 s and 1.5 s keep the unit
    // busy until 3.5 s.
    if (const auto* f = find(faults, FaultKind::Busy))
        state.busy_until = now + std::chrono::duration_cast<FaultClock::duration>(std::chrono::duration<double>(f->seconds));
}

Result<std::vector<Fault>> FaultPlan::set(const Fault& fault) {
    if (auto bad = check_fault(fault); !bad) return Err{bad.error()};
    std::lock_guard lk(mutex_);
    const auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) { return f.kind == fault.kind; });
    if (it != faults_.end())
        *it = fault;
    else
        faults_.push_back(fault);
    // The same seed gives the same requests dropped from the moment it is set.
    if (fault.kind == FaultKind::Drop) state_.random.seed(fault.seed);
    // Forgets the time left from an earlier busy fault, so the new one waits for the next write.
    if (fault.kind == FaultKind::Busy) state_.busy_until = {};
    // Stored while the mutex is held, here and in clear(), so the flag cannot end up disagreeing
    // with the list when both run at once.
    any_.store(true, std::memory_order_release);
    return faults_;
}

std::vector<Fault> FaultPlan::clear(std::optional<FaultKind> kind) {
    std::lock_guard lk(mutex_);
    std::erase_if(faults_, [&](const Fault& f) { return !kind || f.kind == *kind; });
    any_.store(!faults_.empty(), std::memory_order_release);
    return faults_;
}

std::vector<Fault> FaultPlan::list() const {
    std::lock_guard lk(mutex_);
    return faults_;
}

FaultVerdict FaultPlan::decide(const Request& request) {
    FaultVerdict v;
    {
        std::lock_guard lk(mutex_);
        // The lock spans the whole decision because it draws from and reads state_. The qualified
        // name is needed, as the member decide() hides the free function. Logging waits until the
        // lock is released.
        v = modbus::decide(faults_, facts_of(request), FaultClock::now(), state_);
    }
    if (!v.log.empty()) log(v.log, v.error);
    return v;
}

void FaultPlan::wrote() {
    std::lock_guard lk(mutex_);
    note_write(faults_, FaultClock::now(), state_);
}

void FaultPlan::log(std::string message, bool error) const {
    // The three zeros are function, address and quantity: the record is about the unit, not a
    // table access.
    SlaveLogEntry entry{unix_millis_now(), 0, 0, 0,
                        fmt::format("Unit {}: {}", unit_id_, message),
                        error ? SlaveLogKind::Error : SlaveLogKind::Info};
    entry.unit_id = unit_id_;
    log_tx_.send(std::move(entry));
}

}  // namespace qv::modbus
