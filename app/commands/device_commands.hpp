#pragma once
// The master's device list: what is in it, renaming, and removing a device.
#include <string>

#include "app/dispatcher.hpp"

namespace qv::commands {
// [{"device", "name", "state", "config"}] in the order the devices were added.
Task<CommandResult> device_list(CommandContext& ctx);
// Disconnects the device and forgets it; 'No device "x"' when there is none.
Task<CommandResult> device_remove(CommandContext& ctx, std::string device);
// The name the device list shows; 1 to 200 characters, no control characters.
Task<CommandResult> device_rename(CommandContext& ctx, std::string device, std::string name);
}  // namespace qv::commands
