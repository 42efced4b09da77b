#include "app/commands/master_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/devices/device_arg.hpp"
#include "modbus/client/modbus_client.hpp"
#include "modbus/client/shared_masters.hpp"
#include "modbus/client/tcp_master.hpp"
#include "modbus/types/json_forms.hpp"

namespace qv::commands {

using modbus::MasterError;

namespace {

CommandResult not_connected() { return Err{MasterError::not_connected().text()}; }

template <typename T>
const MasterError* error_of(const modbus::Outcome<T>& outcome) {
    return std::get_if<MasterError>(&outcome);
}

}  // namespace

void report_connection_state(EventSink& events, Device& device, const modbus::LinkStateChange& change) {
    device.set_state(change.state);
    Json payload{{"device", device.id()}, {"state", modbus::to_text(change.state)}, {"detail", change.detail}};
    if (change.retry_in_ms > 0) payload["retry_in_ms"] = change.retry_in_ms;
    events.emit(kConnectionStateEvent, payload);
}

namespace {

void report(EventSink& events, Device& device, modbus::LinkState state, std::string detail) {
    report_connection_state(events, device, modbus::LinkStateChange{state, std::move(detail), 0});
}

}  // namespace

Task<std::optional<std::string>> install_session(CommandContext& ctx, std::shared_ptr<Device> device,
                                                 std::shared_ptr<modbus::ModbusClient> session,
                                                 std::uint64_t disconnects, TrafficOrigin origin,
                                                 std::string serial_port) {
    auto slot = co_await device->client->lock();
    if (device->interrupt->disconnects() != disconnects) {
        // Disconnect was asked while this one was opening: what it opened goes unused.
        auto closing = session->disconnect();
        co_await std::move(closing);
        report(ctx.events, *device, modbus::LinkState::Disconnected, "Disconnected");
        co_return std::string("Disconnected before the connection was made");
    }
    auto [traffic_tx, traffic_rx] = make_queue<modbus::TrafficLogEntry>();
    session->set_traffic_channel(std::move(traffic_tx));
    // Weak: a removed device's session may outlive it by a moment.
    session->set_state_observer([&events = ctx.events, weak = std::weak_ptr<Device>(device)](
                                    const modbus::LinkStateChange& change) {
        if (auto d = weak.lock()) report_connection_state(events, *d, change);
    });
    std::shared_ptr<modbus::ModbusClient> shared = std::move(session);
    // The forwarder starts here, where its predecessor is known; the session has logged
    // nothing yet, so no entry waits for it.
    auto forwarder = spawn_stoppable(
        ctx.workers.executor(),
        forward_traffic(std::move(traffic_rx), std::move(slot->last_forwarder), ctx.events, std::move(origin)));
    slot->last_forwarder = std::move(forwarder);
    // The old session, if any, is discarded here: its connection closes without a
    // disconnect and its forwarder drains what it still holds.
    device->interrupt->track(shared);
    auto previous = std::exchange(slot->session, std::move(shared));
    slot->serial_port = std::move(serial_port);
    // The old session stops any reconnecting of its own, so it reports nothing more.
    if (previous) previous->interrupt();
    previous.reset();
    co_return std::nullopt;
}

// Opens without the slot's lock, so the old session keeps serving while this one
// connects; takes the lock only to install it.
Task<CommandResult> connect(CommandContext& ctx, modbus::ModbusConfig config, Optional<std::string> device_id) {
    auto found = device_to_connect(*ctx.state.devices, device_id);
    if (!found) co_return Err{found.error()};
    std::shared_ptr<Device> device = std::move(found).value();
    const std::string peer = config.ip + ":" + std::to_string(config.port);
    TrafficOrigin origin{device->id(), config.ip, config.port};
    const std::uint64_t disconnects = device->interrupt->disconnects();
    device->set_config(modbus::to_json(config));
    report(ctx.events, *device, modbus::LinkState::Connecting, "Connecting to " + peer);
    // Made first and awaited by name: README "g++ 12 and coroutines".
    // A TLS session keeps a connection of its own: its peer is known by its certificate.
    const bool secure = config.tls.has_value();
    auto opening = secure ? modbus::connect_tcp(std::move(config))
                          : modbus::connect_tcp_shared(std::move(config), *ctx.state.lines);
    auto opened = co_await std::move(opening);
    if (const auto* e = error_of(opened)) {
        report(ctx.events, *device, modbus::LinkState::Disconnected, e->text());
        co_return Err{e->text()};
    }
    const auto tls_slave = std::get<0>(opened)->tls_slave();
    auto installing = install_session(ctx, device, std::move(std::get<0>(opened)), disconnects, std::move(origin));
    auto superseded = co_await std::move(installing);
    if (superseded) co_return Err{std::move(*superseded)};
    report(ctx.events, *device, modbus::LinkState::Connected,
           tls_slave ? "Connected to " + peer + " over TLS: " + *tls_slave : "Connected to " + peer);
    co_return Json(nullptr);
}

Task<CommandResult> disconnect(CommandContext& ctx, Optional<std::string> device_id) {
    auto found = named_device(*ctx.state.devices, device_id);
    if (!found) co_return Err{found.error()};
    auto closing = disconnect_device(ctx, std::move(found).value());
    co_return co_await std::move(closing);
}

Task<CommandResult> disconnect_device(CommandContext& ctx, std::shared_ptr<Device> device) {
    device->interrupt->disconnect_asked();
    // A read or write waiting on a silent device holds the slot: end it first.
    device->interrupt->interrupt();
    auto slot = co_await device->client->lock();
    auto session = std::move(slot->session);
    slot->serial_port.clear();
    if (!session) co_return Json(nullptr);
    auto closed = co_await session->disconnect();
    session.reset();  // discarded whatever the outcome, still under the lock
    // Returns once the session's traffic has all reached the page: its queue closed with it.
    auto forwarded = slot->last_forwarder.ended();
    co_await std::move(forwarded);
    report(ctx.events, *device, modbus::LinkState::Disconnected, "Disconnected");
    if (const auto* e = error_of(closed)) co_return Err{e->text()};
    co_return Json(nullptr);
}

Task<CommandResult> read_tags(CommandContext& ctx, std::vector<modbus::ModbusTag> tags, Optional<bool> words,
                              Optional<bool> failures, Optional<std::string> device_id) {
    auto found = named_device(*ctx.state.devices, device_id);
    if (!found) co_return Err{found.error()};
    std::shared_ptr<Device> device = std::move(found).value();
    auto slot = co_await device->client->lock();
    if (!slot->session) co_return not_connected();
    const bool with_words = words.value_or(false);
    auto reading = with_words ? slot->session->read_with_words(std::move(tags)) : slot->session->read(std::move(tags));
    auto read = co_await std::move(reading);
    Json readings = with_words ? modbus::to_json(read.values, read.words) : modbus::to_json(read.values);
    // The caller that asks has the read's failure as a structure in the answer, once.
    if (failures.value_or(false))
        co_return Json{{"readings", std::move(readings)},
                       {"failure", read.failure ? modbus::to_json(*read.failure) : Json(nullptr)}};
    // Nothing answered: the first failure, in the comm log's words, says why.
    if (read.failure && !read.answered) co_return Err{MasterError::read_failed(read.failure->text).text()};
    co_return readings;
}

Task<CommandResult> master_stats(CommandContext& ctx, Optional<bool> reset, Optional<std::string> device_id) {
    auto found = named_device(*ctx.state.devices, device_id);
    if (!found) co_return Err{found.error()};
    // Not behind the slot's lock: a read waiting on a silent device holds it.
    auto stats = (*found)->interrupt->statistics(reset.value_or(false));
    if (!stats) co_return not_connected();
    co_return modbus::to_json(*stats);
}

Task<CommandResult> reconnect_now(CommandContext& ctx, Optional<std::string> device_id) {
    auto found = named_device(*ctx.state.devices, device_id);
    if (!found) co_return Err{found.error()};
    // Not behind the slot's lock: a read waiting for an attempt under way holds it.
    auto session = (*found)->interrupt->current();
    if (!session) co_return not_connected();
    auto asking = session->reconnect_now();
    auto started = co_await std::move(asking);
    if (!started) co_return Err{started.error()};
    co_return Json{{"started", *started}};
}

namespace {

// Why this function cannot write the tag, or nothing when it can: 5 or 15 for a coil,
// 6 (one register only) or 16 for holding registers.
std::optional<std::string> function_misfit(const modbus::ModbusTag& tag, std::uint8_t function) {
    const bool coil = tag.register_area == "coil";
    if (coil) {
        if (function == 5 || function == 15) return std::nullopt;
        return fmt::format("Function {} does not write coils: use 5 or 15", function);
    }
    if (function == 16) return std::nullopt;
    if (function == 6) {
        if (modbus::register_count(tag.type) == 1) return std::nullopt;
        return fmt::format("Function 6 writes one register and this value takes {}: use 16",
                           modbus::register_count(tag.type));
    }
    return fmt::format("Function {} does not write registers: use 6 or 16", function);
}

}  // namespace

Task<CommandResult> write_tag(CommandContext& ctx, modbus::ModbusTag tag, modbus::ModbusValue value,
                              Optional<std::uint8_t> function, Optional<std::string> device_id) {
    auto found = named_device(*ctx.state.devices, device_id);
    if (!found) co_return Err{found.error()};
    std::shared_ptr<Device> device = std::move(found).value();
    if (function.value)
        if (auto misfit = function_misfit(tag, *function.value)) co_return Err{*misfit};
    auto slot = co_await device->client->lock();
    if (!slot->session) co_return not_connected();
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto writing = slot->session->write(std::move(tag), value, function.value);
    auto written = co_await std::move(writing);
    if (const auto* e = error_of(written)) co_return Err{e->text()};
    co_return Json(nullptr);
}

}  // namespace qv::commands
