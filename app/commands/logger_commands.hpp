#pragma once
// The data logger's commands: the page sends each poll's cells, the back end writes
// the file. Each device has its own logger ("device", optional, as for the master's
// commands). Every answer is the logger's status {"device", "running", "file", "rows"};
// a failed write answers the error and leaves the logger stopped.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"

namespace qv::commands {
Task<CommandResult> logger_start(CommandContext& ctx, std::string path, std::vector<std::string> columns,
                                 Optional<std::string> device);
Task<CommandResult> logger_append(CommandContext& ctx, std::uint64_t time_ms,
                                  std::vector<std::optional<std::string>> cells, Optional<std::string> device);
Task<CommandResult> logger_roll(CommandContext& ctx, std::vector<std::string> columns, Optional<std::string> device);
Task<CommandResult> logger_stop(CommandContext& ctx, Optional<std::string> device);
}  // namespace qv::commands
