#pragma once
// Faults on a served unit, set and cleared by the page, a script or a scenario: the unit
// answers late, not at all, with an exception, busy after writes, or closes connections.
#include <cstdint>
#include <string>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"
#include "modbus/server/fault_plan.hpp"
#include "platform/json/value.hpp"

namespace qv::commands {

// The arguments of one fault as sim_fault takes them; the keys each kind reads are in
// the README (quorvik-headless, sim_fault).
struct FaultArgs {
    std::string kind;
    Optional<std::uint32_t> ms, min_ms, max_ms;
    Optional<std::uint8_t> function;
    Optional<std::uint16_t> first, last;
    Optional<double> fraction;
    Optional<std::uint64_t> seed;
    Optional<std::uint8_t> code;
    Optional<double> seconds;
    Optional<std::uint32_t> requests;
};
// The fault, or why the arguments make none, in the user's words.
Result<modbus::Fault> fault_from_args(const FaultArgs& args);
// {"kind": "delay", "min_ms": 50, "max_ms": 300, ...}: the keys sim_fault takes.
Json fault_json(const modbus::Fault& fault);

// Sets the fault on the unit (the first when unit_id is left out), replacing one of its
// kind. Answers the unit's faults now set, as a list of fault_json.
Task<CommandResult> sim_fault(CommandContext& ctx, Optional<std::uint8_t> unit_id, std::string kind,
                              Optional<std::uint32_t> ms, Optional<std::uint32_t> min_ms, Optional<std::uint32_t> max_ms,
                              Optional<std::uint8_t> function, Optional<std::uint16_t> first,
                              Optional<std::uint16_t> last, Optional<double> fraction, Optional<std::uint64_t> seed,
                              Optional<std::uint8_t> code, Optional<double> seconds, Optional<std::uint32_t> requests);
// Clears the faults of one kind, or all, on the unit. Answers the faults left.
Task<CommandResult> sim_fault_clear(CommandContext& ctx, Optional<std::uint8_t> unit_id, Optional<std::string> kind);

}  // namespace qv::commands
