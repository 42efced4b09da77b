#pragma once
// Bulk changes to the slave's tables beside the simulated instrument: random values over
// a range, and registers counted up at every simulation tick.
#include <cstdint>
#include <string>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"

namespace qv::commands {

// area: "holding", "input", "coil" or "discrete". first and last (inclusive) default to
// the table's ends; the same seed gives the same values (default 0). Answers
// {"written": N}. A running simulation writes its own points again at its next tick.
Task<CommandResult> sim_randomise(CommandContext& ctx, std::string area, Optional<std::uint16_t> first,
                                  Optional<std::uint16_t> last, Optional<std::uint64_t> seed, Optional<std::uint8_t> unit_id);
// Adds first..last of the holding or input registers to those counted up by one (65535
// wraps to 0) at each tick of the running simulation, until the next start or
// sim_increment_clear. Answers {"ranges": N}.
// "unit_id" names the unit whose tables they change; without it, the slave's first unit.
Task<CommandResult> sim_increment(CommandContext& ctx, std::string area, std::uint16_t first, std::uint16_t last,
                                  Optional<std::uint8_t> unit_id);
Task<CommandResult> sim_increment_clear(CommandContext& ctx, Optional<std::uint8_t> unit_id);

}  // namespace qv::commands
