#include "app/commands/master_commands.hpp"

#include <utility>

#include "app/commands/traffic_forwarder.hpp"
#include "modbus/client/modbus_client.hpp"
#include "modbus/types/json_forms.hpp"

namespace qv::commands {

using protocol::ProtocolError;

namespace {

CommandResult not_connected() { return Err{ProtocolError::not_connected().text()}; }

template <typename T>
const ProtocolError* error_of(const protocol::Outcome<T>& outcome) {
    return std::get_if<ProtocolError>(&outcome);
}

}  // namespace

Task<void> install_session(CommandContext& ctx, std::unique_ptr<modbus::ModbusClient> session,
                           std::string serial_port) {
    auto [traffic_tx, traffic_rx] = make_queue<modbus::TrafficLogEntry>();
    session->set_traffic_channel(std::move(traffic_tx));

    auto slot = co_await ctx.state.client->lock();
    // The forwarder starts here, where its predecessor is known; the session has logged
    // nothing yet, so no entry waits for it.
    auto forwarder = spawn_stoppable(ctx.workers.executor(),
                                     forward_traffic(std::move(traffic_rx), std::move(slot->last_forwarder), ctx.events));
    slot->last_forwarder = std::move(forwarder);
    // The old session, if any, is discarded here: its connection closes without a
    // disconnect and its forwarder drains what it still holds.
    auto previous = std::exchange(slot->session, std::move(session));
    slot->serial_port = std::move(serial_port);
    previous.reset();
}

// Opens without the slot's lock, so the old session keeps serving while this one
// connects; takes the lock only to install it.
Task<CommandResult> connect(CommandContext& ctx, modbus::ModbusConfig config) {
    auto opened = co_await modbus::ModbusClient::connect(std::move(config));
    if (const auto* e = error_of(opened)) co_return Err{e->text()};
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto installing = install_session(ctx, std::move(std::get<0>(opened)));
    co_await std::move(installing);
    co_return Json(nullptr);
}

Task<CommandResult> disconnect(CommandContext& ctx) {
    auto slot = co_await ctx.state.client->lock();
    auto session = std::move(slot->session);
    slot->serial_port.clear();
    if (!session) co_return Json(nullptr);
    auto closed = co_await session->disconnect();
    session.reset();  // discarded whatever the outcome, still under the lock
    // Returns once the session's traffic has all reached the page: its queue closed with it.
    auto forwarded = slot->last_forwarder.ended();
    co_await std::move(forwarded);
    if (const auto* e = error_of(closed)) co_return Err{e->text()};
    co_return Json(nullptr);
}

Task<CommandResult> read_tags(CommandContext& ctx, std::vector<modbus::ModbusTag> tags) {
    auto slot = co_await ctx.state.client->lock();
    if (!slot->session) co_return not_connected();
    auto values = co_await slot->session->read(std::move(tags));
    co_return modbus::to_json(values);
}

Task<CommandResult> write_tag(CommandContext& ctx, modbus::ModbusTag tag, modbus::ModbusValue value) {
    auto slot = co_await ctx.state.client->lock();
    if (!slot->session) co_return not_connected();
    auto written = co_await slot->session->write(std::move(tag), value);
    if (const auto* e = error_of(written)) co_return Err{e->text()};
    co_return Json(nullptr);
}

}  // namespace qv::commands
