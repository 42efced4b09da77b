#include "app/commands/serial_commands.hpp"

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "app/commands/master_commands.hpp"
#include "app/commands/slave_commands.hpp"
#include "app/devices/device_arg.hpp"
#include "modbus/types/json_forms.hpp"
#include "modbus/client/shared_masters.hpp"
#include "modbus/serial/auto_detect.hpp"
#include "modbus/serial/port_list.hpp"
#include "modbus/serial/rtu_slave_server.hpp"
#include "modbus/serial/serial_port.hpp"

namespace qv::commands {

namespace {

using namespace std::chrono_literals;

// A slave of ours that was just stopped may still be closing the port.
constexpr auto kReleaseWait = 500ms;
constexpr auto kReleaseStep = 10ms;

}  // namespace

Task<CommandResult> list_serial_ports(CommandContext&) {
    co_return Json(modbus::list_serial_ports());
}

// As "connect": the session opens without the slot's lock and is installed in its
// place, sharing the line with other devices on the same port and settings. A port
// cannot be open twice, though: when the device's own session holds the port asked
// for, it is discarded first (its settings may be the ones that change).
Task<CommandResult> connect_rtu(CommandContext& ctx, modbus::SerialConfig config, std::uint8_t unit_id,
                                Optional<modbus::SessionOptions> settings, Optional<std::string> device_id) {
    auto found = device_to_connect(*ctx.state.devices, device_id);
    if (!found) co_return Err{found.error()};
    std::shared_ptr<Device> device = std::move(found).value();
    const modbus::SessionOptions options = settings.value_or(modbus::SessionOptions{});
    device->set_config(Json{{"serial_config", json::Write<modbus::SerialConfig>::to(config)},
                            {"unit_id", unit_id},
                            {"settings", modbus::to_json(options)}});
    if (modbus::SerialPort::supports_baud_rate(config.baud_rate)) {
        auto slot = co_await device->client->lock();
        if (slot->session && modbus::same_device(slot->serial_port, config.port_name)) {
            slot->session.reset();
            slot->serial_port.clear();
        }
    }
    std::string port = config.port_name;
    const std::uint64_t disconnects = device->interrupt->disconnects();
    report_connection_state(ctx.events, *device, {modbus::LinkState::Connecting, "Connecting to " + port, 0});
    // Each task is made first and awaited by name: README "g++ 12 and coroutines".
    auto opening = modbus::connect_rtu_shared(std::move(config), unit_id, options, *ctx.state.lines);
    auto opened = co_await std::move(opening);
    if (auto* e = std::get_if<modbus::MasterError>(&opened)) {
        report_connection_state(ctx.events, *device, {modbus::LinkState::Disconnected, e->text(), 0});
        co_return Err{e->text()};
    }
    auto installing =
        install_session(ctx, device, std::move(std::get<0>(opened)), disconnects, TrafficOrigin{device->id(), port, 0}, port);
    auto superseded = co_await std::move(installing);
    if (superseded) co_return Err{std::move(*superseded)};
    report_connection_state(ctx.events, *device, {modbus::LinkState::Connected, "Connected to " + port, 0});
    co_return Json(nullptr);
}

Task<CommandResult> auto_detect_rtu(CommandContext& ctx, std::string port_name, std::uint8_t unit_id) {
    for (const auto& device : ctx.state.devices->all()) {
        auto slot = co_await device->client->lock();
        if (slot->session && modbus::same_device(slot->serial_port, port_name))
            co_return Err{fmt::format("{} is in use by the connected master session; disconnect first", port_name)};
    }
    auto detecting = modbus::auto_detect(std::move(port_name), unit_id, modbus::DetectPlan{});
    auto found = co_await std::move(detecting);
    if (!found) co_return std::move(found).take_error();
    if (!*found) co_return Json(nullptr);
    co_return modbus::line_settings_json(**found);
}

// As "slave_start": a port that is taken (by another program, the master session, or the
// running slave) fails the start and leaves the running slave as it is.
Task<CommandResult> slave_start_rtu(CommandContext& ctx, modbus::SerialConfig config, std::uint16_t register_count,
                                    Optional<std::uint8_t> unit) {
    // Unit 0 is the broadcast address and 248 to 255 are reserved on a serial line.
    const std::uint8_t unit_id = unit.value_or(1);
    if (unit_id < 1 || unit_id > 247) co_return Err{"Unit ID " + std::to_string(unit_id) + " is not 1 to 247"};
    asio::steady_timer wait(co_await asio::this_coro::executor);
    const auto give_up = std::chrono::steady_clock::now() + kReleaseWait;
    int os_error = 0;
    auto started = modbus::start_rtu_slave_server(config, register_count, unit_id, *ctx.state.serve_loops, &os_error);
    while (!started && (os_error == EWOULDBLOCK || os_error == EBUSY) && std::chrono::steady_clock::now() < give_up) {
        wait.expires_after(kReleaseStep);
        co_await wait.async_wait(use_tuple);
        started = modbus::start_rtu_slave_server(config, register_count, unit_id, *ctx.state.serve_loops, &os_error);
    }
    if (!started) co_return std::move(started).take_error();
    auto installing = install_slave(ctx, std::move(started).value());
    co_await std::move(installing);
    co_return Json(nullptr);
}

}  // namespace qv::commands
