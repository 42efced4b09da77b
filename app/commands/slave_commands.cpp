#include "app/commands/slave_commands.hpp"

#include <string>

#include "app/commands/sim_commands.hpp"
#include "app/commands/slave_log_forwarder.hpp"
#include "modbus/tcp/local_addresses.hpp"

namespace qv::commands {

CommandResult slave_not_running() { return Err{"Slave not running"}; }

// No check for a slave that is already running: a start on a port that is taken fails
// without touching the current slave; a start elsewhere replaces it, and dropping the
// earlier server's handle stops that server (its connections carry on).
Task<CommandResult> slave_start(CommandContext& ctx, modbus::SlaveConfig config) {
    // Port 0 would listen on a port the system picks and the user is shown nowhere.
    if (config.port == 0) co_return Err{"Invalid port 0: give a TCP port from 1 to 65535"};
    auto started = modbus::start_slave_server(config, ctx.workers.executor(), ctx.state.serve_loops);
    if (!started) co_return std::move(started).take_error();
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto installing = install_slave(ctx, std::move(started).value());
    co_await std::move(installing);
    co_return Json(nullptr);
}

Task<void> install_slave(CommandContext& ctx, modbus::StartedSlave started) {
    {
        auto slave = co_await ctx.state.slave->lock();
        // A simulation of the slave being replaced would go on ticking into tables no
        // master reaches, and logging its ticks.
        auto ending = stop_simulation(*slave);
        co_await std::move(ending);
        slave->store = std::move(started.store);
        slave->server = std::move(started.server);
        slave->counters = std::move(started.counters);
        slave->units = std::move(started.units);
        slave->first_unit = slave->units->first_unit();
        slave->serial_line = started.serial_line;
        slave->listening = started.listening;
        slave->reachable_from_network = started.reachable_from_network;
        slave->read_only = started.read_only;
    }
    // The receiver goes straight to this start's own forwarder, so a quick second start
    // cannot take it away before the forwarder runs (that would lose this server's records).
    spawn_slave_log_forwarder(ctx.workers.executor(), std::move(started.log_rx), ctx.events);
}

// Returns once the server has ended: its socket or port is closed, "Server stopped" queued.
// A playing simulation ends first: it has no tables left to write to.
Task<CommandResult> slave_stop(CommandContext& ctx) {
    auto slave = co_await ctx.state.slave->lock();
    auto ending = stop_simulation(*slave);
    co_await std::move(ending);
    auto stopping = slave->server.stop_and_wait();
    co_await std::move(stopping);
    slave->server = {};
    slave->store.reset();
    slave->counters.reset();
    slave->units.reset();
    co_return Json(nullptr);
}

namespace {

Json units_json(const modbus::SlaveUnits& units) {
    Json out = Json::array();
    for (const auto& u : units.units())
        out.push_back(Json{{"unit_id", u.unit_id}, {"register_count", u.store->size()}, {"requests", u.counters->requests()}});
    return out;
}

}  // namespace

// Answers while no slave runs too: a status is no error. The page turns the request
// count into a rate; a new start begins again from 0.
Task<CommandResult> slave_status(CommandContext& ctx) {
    auto slave = co_await ctx.state.slave->lock();
    if (!slave->store || !slave->counters || !slave->units)
        co_return Json{{"running", false},  {"masters", 0},
                       {"requests", 0},     {"listening", nullptr},
                       {"reachable_from_network", false}, {"read_only", false}, {"units", Json::array()}};
    const Json masters = slave->serial_line ? Json(nullptr) : Json(slave->counters->masters());
    const Json listening = slave->listening ? Json(*slave->listening) : Json(nullptr);
    co_return Json{{"running", true},
                   {"masters", masters},
                   {"requests", slave->units->requests()},
                   {"listening", listening},
                   {"reachable_from_network", slave->reachable_from_network},
                   {"read_only", slave->read_only},
                   {"units", units_json(*slave->units)}};
}

Task<CommandResult> list_local_addresses(CommandContext&) {
    Json out = Json::array();
    for (const auto& a : modbus::list_local_addresses())
        out.push_back(Json{{"address", a.address}, {"interface", a.interface}, {"loopback", a.loopback}});
    co_return out;
}

namespace {

Result<modbus::Area> area_of(const Optional<std::string>& name) {
    if (!name.value) return modbus::Area::Holding;
    if (auto a = modbus::area_from_name(*name.value)) return *a;
    return Err{"Unknown area \"" + *name.value + "\" (holding, input, coil or discrete)"};
}

}  // namespace

Result<modbus::SlaveStore> unit_store(const SlaveServerState& slave, const Optional<std::uint8_t>& unit_id) {
    if (!slave.store || !slave.units) return Err{"Slave not running"};
    if (!unit_id.value) return slave.units->store(slave.first_unit);
    if (auto store = slave.units->store(*unit_id.value)) return store;
    return Err{"Unit " + std::to_string(*unit_id.value) + " is not served"};
}

Task<CommandResult> slave_read_registers(CommandContext& ctx, std::uint16_t start, std::uint16_t count,
                                         Optional<std::string> area_name, Optional<std::uint8_t> unit_id) {
    const auto area = area_of(area_name);
    if (!area) co_return Err{area.error()};
    auto slave = co_await ctx.state.slave->lock();
    const auto store = unit_store(*slave, unit_id);
    if (!store) co_return Err{store.error()};
    const auto words = (*store)->read_range(start, count, *area);
    co_return Json(words);
}

// The page's own writes are not logged; only a master's are.
Task<CommandResult> slave_write_register(CommandContext& ctx, std::uint16_t address, std::uint16_t value,
                                         Optional<std::string> area_name, Optional<std::uint8_t> unit_id) {
    const auto area = area_of(area_name);
    if (!area) co_return Err{area.error()};
    if (modbus::is_bits(*area) && value > 1) co_return Err{"A " + std::string(modbus::area_singular(*area)) + " takes 0 or 1"};
    auto slave = co_await ctx.state.slave->lock();
    const auto store = unit_store(*slave, unit_id);
    if (!store) co_return Err{store.error()};
    if (!(*store)->write_one(address, value, *area))
        co_return Err{"Address " + std::to_string(address) + " out of range"};
    co_return Json(nullptr);
}

// Masters reach the new unit from their next request on, over every connection.
Task<CommandResult> slave_add_unit(CommandContext& ctx, std::uint8_t unit_id, std::uint16_t register_count) {
    auto slave = co_await ctx.state.slave->lock();
    if (!slave->units) co_return slave_not_running();
    auto added = slave->units->add(unit_id, register_count);
    if (!added) co_return Err{added.error()};
    co_return units_json(*slave->units);
}

// The unit's simulation ends first; requests for it are then answered as for any unit
// not served (exception 0B over TCP, silence on a serial line).
Task<CommandResult> slave_remove_unit(CommandContext& ctx, std::uint8_t unit_id) {
    auto slave = co_await ctx.state.slave->lock();
    if (!slave->units) co_return slave_not_running();
    // Refused before its simulation is touched.
    if (auto refused = slave->units->can_remove(unit_id); !refused) co_return Err{refused.error()};
    if (const auto it = slave->sims.find(unit_id); it != slave->sims.end()) {
        auto ending = stop_unit_simulation(it->second);
        co_await std::move(ending);
        slave->sims.erase(it);
    }
    auto removed = slave->units->remove(unit_id);
    if (!removed) co_return Err{removed.error()};
    slave->first_unit = slave->units->first_unit();
    slave->store = slave->units->store(slave->first_unit);
    co_return units_json(*slave->units);
}

}  // namespace qv::commands
