#pragma once
// The command layer: resolves a command name against the table, decodes the argument
// object, runs the body as a coroutine on the worker pool and hands back the result
// or the error text. dispatch() never waits for the body.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/event_sink.hpp"
#include "app/worker_pool.hpp"
#include "platform/asio.hpp"
#include "platform/json/value.hpp"
#include "platform/result.hpp"

namespace qv {

// What a command body receives from the command layer (never from the page).
// A body runs on the worker that dispatched it (or the next one in turn, for a call
// from outside the pool); long-lived tasks it starts go to `workers.executor()`.
struct Command;
struct CommandContext {
    AppState& state;
    EventSink& events;
    WorkerPool& workers;
    // The table this call came through, for a body that calls other commands by name (a
    // scenario's fault steps); null outside a dispatcher.
    const std::vector<Command>* commands = nullptr;
};

using CommandResult = Result<Json>;
using ReplyFn = std::function<void(CommandResult)>;

// One row of the command table: name, argument keys in decoding order, and the
// generic step that decodes those keys and runs the body.
struct Command {
    std::string_view name;
    std::vector<std::string_view> keys;
    std::vector<std::string_view> old_keys;  // per key: the spelling an older release used, or empty
    std::vector<bool> optional;  // per key: the caller may leave it out
    std::function<Task<CommandResult>(CommandContext&, const json::Value& args)> run;
    // The decoding step of run alone: the error run would answer, or nothing when every
    // argument decodes. Starts nothing, so checks of the reader can call it freely.
    std::function<std::optional<std::string>(const json::Value& args)> check_args;
};

class Dispatcher {
public:
    Dispatcher(WorkerPool& workers, AppState& state, EventSink& events);
    // With a table of one's own (tests).
    Dispatcher(WorkerPool& workers, AppState& state, EventSink& events, std::vector<Command> table);

    // The reply runs on a worker thread, or at once for an unknown command.
    void dispatch(std::string_view name, json::Value args, ReplyFn reply);

    const std::vector<Command>& table() const { return table_; }

private:
    Task<void> run_and_reply(const Command& command, json::Value args, ReplyFn reply);

    CommandContext ctx_;
    std::vector<Command> table_;
};

}  // namespace qv
