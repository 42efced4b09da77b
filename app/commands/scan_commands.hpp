#pragma once
#include <cstdint>
#include <string>

#include "app/dispatcher.hpp"

namespace qv::commands {
Task<CommandResult> scan_network(CommandContext& ctx, std::string subnet, std::uint16_t port);
}  // namespace qv::commands
