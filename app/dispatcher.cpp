#include "app/dispatcher.hpp"

#include <exception>
#include <optional>

#include <spdlog/spdlog.h>

#include "app/command_table.hpp"

namespace qv {

Dispatcher::Dispatcher(WorkerPool& workers, AppState& state, EventSink& events)
    : Dispatcher(workers, state, events, build_command_table()) {}

Dispatcher::Dispatcher(WorkerPool& workers, AppState& state, EventSink& events, std::vector<Command> table)
    : ctx_{state, events, workers, &table_}, table_(std::move(table)) {}

Task<void> Dispatcher::run_and_reply(const Command& command, json::Value args, ReplyFn reply) {
    std::optional<CommandResult> result;
    try {
        result.emplace(co_await command.run(ctx_, args));
    } catch (const std::exception& e) {
        // A body must not throw; if one does, the caller still gets exactly one answer.
        spdlog::error("command {} failed unexpectedly: {}", command.name, e.what());
        result.emplace(Err{"Internal error in " + std::string(command.name) + ": " + e.what()});
    }
    reply(std::move(*result));
}

void Dispatcher::dispatch(std::string_view name, json::Value args, ReplyFn reply) {
    const Command* command = nullptr;
    for (const auto& c : table_) {
        if (c.name == name) {
            command = &c;
            break;
        }
    }
    if (!command) {
        reply(Err{"Command " + std::string(name) + " not found"});
        return;
    }
    // On the caller's worker, the body starts at once, before dispatch() returns; the
    // request and its session's I/O then stay on one thread.
    asio::co_spawn(ctx_.workers.executor_here(), run_and_reply(*command, std::move(args), std::move(reply)),
                   asio::detached);
}

}  // namespace qv
