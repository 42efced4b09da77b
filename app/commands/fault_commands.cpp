#include "app/commands/fault_commands.hpp"

#include "app/slave_slot.hpp"

namespace qv::commands {

namespace {

using modbus::FaultKind;

std::string kinds_text() { return "delay, drop, exception, busy, close_after or wrong_transaction"; }

Result<std::shared_ptr<modbus::FaultPlan>> unit_faults(const SlaveServerState& slave, const Optional<std::uint8_t>& unit_id) {
    if (!slave.units) return Err{"Slave not running"};
    const std::uint8_t unit = unit_id.value.value_or(slave.first_unit);
    if (auto plan = slave.units->faults(unit)) return plan;
    return Err{"Unit " + std::to_string(unit) + " is not served"};
}

Json list_json(const std::vector<modbus::Fault>& faults) {
    Json out = Json::array();
    for (const auto& f : faults) out.push_back(fault_json(f));
    return out;
}

}  // namespace

Result<modbus::Fault> fault_from_args(const FaultArgs& a) {
    const auto kind = modbus::fault_kind_from(a.kind);
    if (!kind) return Err{"Unknown fault \"" + a.kind + "\": " + kinds_text()};
    modbus::Fault f;
    f.kind = *kind;
    auto needs = [&](bool given, std::string_view key) -> Result<void> {
        if (given) return {};
        return Err{"A " + a.kind + " fault needs \"" + std::string(key) + "\""};
    };
    switch (*kind) {
        case FaultKind::Delay:
            if (a.ms.value) {
                if (a.min_ms.value || a.max_ms.value) return Err{"A delay is either \"ms\" or \"min_ms\" and \"max_ms\""};
                f.min_ms = f.max_ms = *a.ms.value;
            } else {
                if (!a.min_ms.value || !a.max_ms.value) return Err{"A delay fault needs \"ms\", or \"min_ms\" and \"max_ms\""};
                f.min_ms = *a.min_ms.value;
                f.max_ms = *a.max_ms.value;
            }
            break;
        case FaultKind::Drop:
            if (auto r = needs(a.fraction.value.has_value(), "fraction"); !r) return Err{r.error()};
            f.fraction = *a.fraction.value;
            f.seed = a.seed.value.value_or(0);
            break;
        case FaultKind::Exception:
            if (auto r = needs(a.code.value.has_value(), "code"); !r) return Err{r.error()};
            f.code = *a.code.value;
            break;
        case FaultKind::Busy:
            if (auto r = needs(a.seconds.value.has_value(), "seconds"); !r) return Err{r.error()};
            f.seconds = *a.seconds.value;
            break;
        case FaultKind::CloseAfter:
            if (auto r = needs(a.requests.value.has_value(), "requests"); !r) return Err{r.error()};
            f.requests = *a.requests.value;
            break;
        case FaultKind::WrongTransaction: break;
    }
    if (*kind == FaultKind::Delay || *kind == FaultKind::Exception) {
        f.function = a.function.value;
        f.first = a.first.value;
        f.last = a.last.value;
    } else if (a.function.value || a.first.value || a.last.value) {
        return Err{"Only a delay or an exception fault is narrowed to a function or addresses"};
    }
    if (auto bad = modbus::check_fault(f); !bad) return Err{bad.error()};
    return f;
}

Json fault_json(const modbus::Fault& f) {
    Json j{{"kind", std::string(modbus::fault_kind_name(f.kind))}};
    switch (f.kind) {
        case FaultKind::Delay:
            if (f.min_ms == f.max_ms) {
                j["ms"] = f.min_ms;
            } else {
                j["min_ms"] = f.min_ms;
                j["max_ms"] = f.max_ms;
            }
            break;
        case FaultKind::Drop:
            j["fraction"] = f.fraction;
            j["seed"] = f.seed;
            break;
        case FaultKind::Exception: j["code"] = f.code; break;
        case FaultKind::Busy: j["seconds"] = f.seconds; break;
        case FaultKind::CloseAfter: j["requests"] = f.requests; break;
        case FaultKind::WrongTransaction: break;
    }
    if (f.function) j["function"] = *f.function;
    if (f.first) j["first"] = *f.first;
    if (f.last) j["last"] = *f.last;
    j["text"] = modbus::describe_fault(f);
    return j;
}

Task<CommandResult> sim_fault(CommandContext& ctx, Optional<std::uint8_t> unit_id, std::string kind,
                              Optional<std::uint32_t> ms, Optional<std::uint32_t> min_ms, Optional<std::uint32_t> max_ms,
                              Optional<std::uint8_t> function, Optional<std::uint16_t> first,
                              Optional<std::uint16_t> last, Optional<double> fraction, Optional<std::uint64_t> seed,
                              Optional<std::uint8_t> code, Optional<double> seconds, Optional<std::uint32_t> requests) {
    const auto fault = fault_from_args(
        {std::move(kind), ms, min_ms, max_ms, function, first, last, fraction, seed, code, seconds, requests});
    if (!fault) co_return Err{fault.error()};
    auto slave = co_await ctx.state.slave->lock();
    const auto plan = unit_faults(*slave, unit_id);
    if (!plan) co_return Err{plan.error()};
    const auto now = (*plan)->set(*fault);
    if (!now) co_return Err{now.error()};
    co_return list_json(*now);
}

Task<CommandResult> sim_fault_clear(CommandContext& ctx, Optional<std::uint8_t> unit_id, Optional<std::string> kind) {
    std::optional<FaultKind> which;
    if (kind.value) {
        which = modbus::fault_kind_from(*kind.value);
        if (!which) co_return Err{"Unknown fault \"" + *kind.value + "\": " + kinds_text()};
    }
    auto slave = co_await ctx.state.slave->lock();
    const auto plan = unit_faults(*slave, unit_id);
    if (!plan) co_return Err{plan.error()};
    const auto left = (*plan)->clear(which);
    co_return list_json(left);
}

}  // namespace qv::commands
