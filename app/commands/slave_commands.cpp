#include "app/commands/slave_commands.hpp"

#include <string>

#include "app/commands/slave_log_forwarder.hpp"

namespace qv::commands {

CommandResult slave_not_running() { return Err{"Slave not running"}; }

// No check for a slave that is already running: a start on a port that is taken fails
// without touching the current slave; a start elsewhere replaces it, and dropping the
// earlier server's handle stops that server (its connections carry on).
Task<CommandResult> slave_start(CommandContext& ctx, modbus::SlaveConfig config) {
    auto started = modbus::start_slave_server(config, ctx.workers.executor());
    if (!started) co_return std::move(started).take_error();
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto installing = install_slave(ctx, std::move(started).value());
    co_await std::move(installing);
    co_return Json(nullptr);
}

Task<void> install_slave(CommandContext& ctx, modbus::StartedSlave started) {
    {
        auto slave = co_await ctx.state.slave->lock();
        slave->store = std::move(started.store);
        slave->server = std::move(started.server);
    }
    // The receiver goes straight to this start's own forwarder, so a quick second start
    // cannot take it away before the forwarder runs (that would lose this server's records).
    spawn_slave_log_forwarder(ctx.workers.executor(), std::move(started.log_rx), ctx.events);
}

// Returns once the server has ended: its socket or port is closed, "Server stopped" queued.
Task<CommandResult> slave_stop(CommandContext& ctx) {
    auto slave = co_await ctx.state.slave->lock();
    auto stopping = slave->server.stop_and_wait();
    co_await std::move(stopping);
    slave->server = {};
    slave->store.reset();
    co_return Json(nullptr);
}

Task<CommandResult> slave_read_registers(CommandContext& ctx, std::uint16_t start, std::uint16_t count) {
    auto slave = co_await ctx.state.slave->lock();
    if (!slave->store) co_return slave_not_running();
    const auto words = slave->store->read_range(start, count);
    co_return Json(words);
}

// The page's own writes are not logged; only a master's are.
Task<CommandResult> slave_write_register(CommandContext& ctx, std::uint16_t address, std::uint16_t value) {
    auto slave = co_await ctx.state.slave->lock();
    if (!slave->store) co_return slave_not_running();
    if (!slave->store->write_one(address, value)) co_return Err{"Address " + std::to_string(address) + " out of range"};
    co_return Json(nullptr);
}

}  // namespace qv::commands
