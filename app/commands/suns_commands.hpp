/*
 * Declares the command that discovers a device's SunSpec models over TCP; without try_units it
 * passes false.
 */
#pragma once
#include <cstdint>
#include <string>

#include "app/dispatcher.hpp"
#include "app/optional_arg.hpp"

namespace qv::commands {
Task<CommandResult> sunspec_discover(CommandContext& ctx, std::string host, std::uint16_t port,
                                     Optional<std::uint8_t> unit_id, Optional<bool> try_units);
}  // namespace qv::commands
