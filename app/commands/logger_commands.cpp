#include "app/commands/logger_commands.hpp"

#include <mutex>
#include <utility>

namespace qv::commands {

namespace {

Json status_json(const LoggerStatus& s) {
    return Json{{"running", s.running}, {"file", s.file}, {"rows", s.rows}};
}

CommandResult answer(Result<LoggerStatus> r) {
    if (!r) return Err{r.error()};
    return status_json(*r);
}

}  // namespace

// A plain mutex: the logger's work is a write to a local file, never a network wait.
Task<CommandResult> logger_start(CommandContext& ctx, std::string path, std::vector<std::string> columns) {
    std::lock_guard lock(ctx.state.logger->mutex);
    co_return answer(ctx.state.logger->logger.start(path, std::move(columns)));
}

Task<CommandResult> logger_append(CommandContext& ctx, std::uint64_t time_ms,
                                  std::vector<std::optional<std::string>> cells) {
    std::lock_guard lock(ctx.state.logger->mutex);
    co_return answer(ctx.state.logger->logger.append(time_ms, cells));
}

Task<CommandResult> logger_roll(CommandContext& ctx, std::vector<std::string> columns) {
    std::lock_guard lock(ctx.state.logger->mutex);
    co_return answer(ctx.state.logger->logger.roll(std::move(columns)));
}

Task<CommandResult> logger_stop(CommandContext& ctx) {
    std::lock_guard lock(ctx.state.logger->mutex);
    co_return status_json(ctx.state.logger->logger.stop());
}

}  // namespace qv::commands
