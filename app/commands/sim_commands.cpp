#include "app/commands/sim_commands.hpp"

#include <mutex>
#include <string>

#include <spdlog/spdlog.h>

#include "app/commands/slave_commands.hpp"
#include "app/slave_slot.hpp"
#include "modbus/types/json_forms.hpp"
#include "platform/clock.hpp"
#include "modbus/simulator/register_layout.hpp"
#include "modbus/simulator/rng.hpp"
#include "modbus/simulator/simulation.hpp"
#include "modbus/simulator/tick_task.hpp"

namespace qv::commands {

// Every command holds the slave-state lock for its whole run; the store's, the values' and
// the profile's locks are taken only inside it and released before it.

namespace {

CommandResult no_profile() { return Err{"No profile loaded"}; }

constexpr double kMaxTimeScale = 86400.0;

// Each tick that changed registers is one "slave-log" line, not one per register.
// The sink lives as long as the host, beyond any tick task.
// The record names the unit whose tables the tick wrote.
modbus::TickReport tick_summary(EventSink& events, std::uint8_t unit) {
    return [&events, unit](std::size_t changed) {
        if (changed == 0) return;
        events.emit(kSlaveLogEvent, modbus::to_json(modbus::SlaveLogEntry{unix_millis_now(), 0, 0, 0, tick_summary_message(changed),
                                                                          modbus::SlaveLogKind::Change, unit}));
    };
}

// A running slave's tables grow at once to hold the template (masters keep their
// connections and see the new registers at their next request); they never shrink.
Result<void> fit_store(const modbus::SlaveStore& store, const modbus::SimDeviceProfile& profile) {
    const std::size_t needed = modbus::required_registers(profile);
    if (needed > 65535)
        return Err{"The template needs " + std::to_string(needed) + " registers, more than 65535"};
    const std::size_t before = store->size();
    if (needed > before) {
        store->grow(static_cast<std::uint16_t>(needed));
        spdlog::info("Slave tables grown from {} to {} registers for the template", before, needed);
    }
    return {};
}

// What the page learns of the tables: their length now.
Json table_size(const modbus::SlaveStore& store) { return Json{{"register_count", store->size()}}; }

}  // namespace

std::string tick_summary_message(std::size_t changed) {
    return "Simulation tick: " + std::to_string(changed) + (changed == 1 ? " register changed" : " registers changed");
}

// Returns after the task's last write: what is written next is not overwritten by a tick.
Task<void> stop_unit_simulation(UnitSimulation& sim) {
    auto stopping = sim.ticks.stop_and_wait();
    co_await std::move(stopping);
    sim.ticks = {};
}

Task<void> stop_simulation(SlaveServerState& slave) {
    for (auto& [unit, sim] : slave.sims) {
        auto ending = stop_unit_simulation(sim);
        co_await std::move(ending);
    }
}

// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The start values land in the registers at once; nothing ticks until sim_start.
Task<CommandResult> sim_load_profile(CommandContext& ctx, modbus::SimDeviceProfile profile, Optional<std::uint8_t> unit_id) {
    auto slave = co_await ctx.state.slave->lock();
    auto store = unit_store(*slave, unit_id);
    if (!store) co_return Err{store.error()};
    auto& sim = slave->sims[unit_id.value_or(slave->first_unit)];
    // A load stops the unit's running simulation even when it then fails.
    auto ending = stop_unit_simulation(sim);
    co_await std::move(ending);
    if (auto fits = fit_store(*store, profile); !fits) co_return Err{fits.error()};

    modbus::Simulation simulation(profile);
    simulation.write_to_slave(*store);
    (*store)->set_write_guards(modbus::setpoint_guards(profile));
    sim.values = std::make_shared<modbus::SimulationValues>(simulation.values);
    sim.profile = std::make_shared<LoadedProfile>(std::move(profile));
    sim.locks.reset();
    co_return table_size(*store);
}

// Always starts from the profile's initial values; lock flags come from this profile only.
// The seed sets where the random walk starts; without one it starts from kRngSeed.
// Replacing the running simulation and installing the new one happen under one hold of
// the lock, so a sim_stop that arrives meanwhile cannot fall between them and be lost.
Task<CommandResult> sim_start(CommandContext& ctx, modbus::SimDeviceProfile profile, std::uint64_t interval_ms,
                              Optional<std::uint64_t> seed, Optional<double> time_scale, Optional<bool> day_cycle,
                              Optional<std::uint8_t> unit_id) {
    // The timer needs a period; refuse 0 before anything changes.
    if (interval_ms == 0) co_return Err{"Invalid interval: interval_ms must be at least 1"};
    const double scale = time_scale.value_or(1.0);
    if (!(scale > 0.0 && scale <= kMaxTimeScale))
        co_return Err{"Invalid time scale: time_scale must be more than 0 and at most 86400 (a day each second)"};

    auto slave = co_await ctx.state.slave->lock();
    auto store = unit_store(*slave, unit_id);
    if (!store) co_return Err{store.error()};
    const std::uint8_t unit = unit_id.value_or(slave->first_unit);
    auto& sim = slave->sims[unit];
    // The earlier simulation has ended before the new start values are written.
    auto ending = stop_unit_simulation(sim);
    co_await std::move(ending);
    if (auto fits = fit_store(*store, profile); !fits) co_return Err{fits.error()};
    const std::uint32_t rng_state = seed.value ? modbus::rng_state_for_seed(*seed.value) : modbus::kRngSeed;
    (*store)->set_write_guards(modbus::setpoint_guards(profile));
    modbus::Simulation simulation(std::move(profile), rng_state);
    simulation.seconds_per_tick = static_cast<double>(interval_ms) / 1000.0 * scale;
    simulation.day_cycle = day_cycle.value_or(false);
    auto run = modbus::start_simulation(std::move(simulation), *store, interval_ms, ctx.workers.executor(),
                                       tick_summary(ctx.events, unit));
    sim.ticks = std::move(run.ticks);
    sim.values = std::move(run.values);
    sim.locks = std::move(run.locks);
    sim.increments = std::move(run.increments);
    sim.profile.reset();
    co_return table_size(*store);
}

#pragma GCC diagnostic pop

// The values keep the last published list; a loaded profile stays loaded.
Task<CommandResult> sim_stop(CommandContext& ctx, Optional<std::uint8_t> unit_id) {
    auto slave = co_await ctx.state.slave->lock();
    const auto it = slave->sims.find(unit_id.value_or(slave->first_unit));
    if (it != slave->sims.end()) {
        auto ending = stop_unit_simulation(it->second);
        co_await std::move(ending);
    }
    co_return Json(nullptr);
}

// Edits the loaded profile before a start; after one, the started simulation's flags,
// which its tick task reads at every tick (playing) and keeps while paused.
Task<CommandResult> sim_lock_register(CommandContext& ctx, std::uint64_t register_index, bool locked,
                                      Optional<std::uint8_t> unit_id) {
    auto slave = co_await ctx.state.slave->lock();
    const auto it = slave->sims.find(unit_id.value_or(slave->first_unit));
    if (it == slave->sims.end()) co_return no_profile();
    auto& sim = it->second;
    bool found = false;
    if (sim.profile) {
        auto& loaded = *sim.profile;
        std::lock_guard lk(loaded.mutex);
        found = register_index < loaded.profile.registers.size();
        if (found) loaded.profile.registers[register_index].locked = locked;
    } else if (sim.locks) {
        found = sim.locks->set(register_index, locked);
    } else {
        co_return no_profile();
    }
    if (found) co_return Json(nullptr);
    co_return Err{"Register index " + std::to_string(register_index) + " out of range"};
}

Task<CommandResult> sim_read_values(CommandContext& ctx, Optional<std::uint8_t> unit_id) {
    auto slave = co_await ctx.state.slave->lock();
    const auto it = slave->sims.find(unit_id.value_or(slave->first_unit));
    if (it == slave->sims.end() || !it->second.values) co_return no_profile();
    co_return Json(it->second.values->copy());
}

}  // namespace qv::commands
