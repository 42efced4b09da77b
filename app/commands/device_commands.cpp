#include "app/commands/device_commands.hpp"

#include <algorithm>

#include "app/commands/master_commands.hpp"
#include "app/devices/device_arg.hpp"

namespace qv::commands {

namespace {
constexpr std::size_t kLongestName = 200;
}  // namespace

Task<CommandResult> device_list(CommandContext& ctx) {
    Json out = Json::array();
    for (const auto& device : ctx.state.devices->all()) out.push_back(device->listing());
    co_return out;
}

Task<CommandResult> device_remove(CommandContext& ctx, std::string device_id) {
    auto device = ctx.state.devices->remove(device_id);
    if (!device) co_return Err{"No device \"" + device_id + "\""};
    // Out of the list first, so no command finds it while its session ends.
    auto closing = disconnect_device(ctx, std::move(device));
    co_return co_await std::move(closing);
}

Task<CommandResult> device_rename(CommandContext& ctx, std::string device_id, std::string name) {
    auto device = named_device(*ctx.state.devices, Optional<std::string>{device_id});
    if (!device) co_return Err{device.error()};
    if (name.empty() || name.size() > kLongestName)
        co_return Err{"A device name is 1 to 200 characters long"};
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        co_return Err{"A device name may not hold control characters"};
    (*device)->set_name(std::move(name));
    co_return (*device)->listing();
}

}  // namespace qv::commands
