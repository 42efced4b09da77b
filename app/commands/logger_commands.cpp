#include "app/commands/logger_commands.hpp"

#include <mutex>
#include <utility>

#include "app/devices/device_arg.hpp"

namespace qv::commands {

namespace {

Json status_json(const LoggerStatus& s, const Device& device) {
    return Json{{"device", device.id()}, {"running", s.running}, {"file", s.file}, {"rows", s.rows}};
}

CommandResult answer(Result<LoggerStatus> r, const Device& device) {
    if (!r) return Err{r.error()};
    return status_json(*r, device);
}

}  // namespace

// A plain mutex: the logger's work is a write to a local file, never a network wait.
Task<CommandResult> logger_start(CommandContext& ctx, std::string path, std::vector<std::string> columns,
                                  Optional<std::string> device_id) {
    auto device = named_device(*ctx.state.devices, device_id);
    if (!device) co_return Err{device.error()};
    auto& slot = *(*device)->logger;
    std::lock_guard lock(slot.mutex);
    co_return answer(slot.logger.start(path, std::move(columns)), **device);
}

Task<CommandResult> logger_append(CommandContext& ctx, std::uint64_t time_ms,
                                  std::vector<std::optional<std::string>> cells,
                                  Optional<std::string> device_id) {
    auto device = named_device(*ctx.state.devices, device_id);
    if (!device) co_return Err{device.error()};
    auto& slot = *(*device)->logger;
    std::lock_guard lock(slot.mutex);
    co_return answer(slot.logger.append(time_ms, cells), **device);
}

Task<CommandResult> logger_roll(CommandContext& ctx, std::vector<std::string> columns,
                                  Optional<std::string> device_id) {
    auto device = named_device(*ctx.state.devices, device_id);
    if (!device) co_return Err{device.error()};
    auto& slot = *(*device)->logger;
    std::lock_guard lock(slot.mutex);
    co_return answer(slot.logger.roll(std::move(columns)), **device);
}

Task<CommandResult> logger_stop(CommandContext& ctx, Optional<std::string> device_id) {
    auto device = named_device(*ctx.state.devices, device_id);
    if (!device) co_return Err{device.error()};
    auto& slot = *(*device)->logger;
    std::lock_guard lock(slot.mutex);
    co_return status_json(slot.logger.stop(), **device);
}

}  // namespace qv::commands
