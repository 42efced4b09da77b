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

// Each tick that changed registers is one "slave-log" line, not one per register.
// The sink lives as long as the host, beyond any tick task.
modbus::TickReport tick_summary(EventSink& events) {
    return [&events](std::size_t changed) {
        if (changed == 0) return;
        events.emit(kSlaveLogEvent, modbus::to_json(modbus::SlaveLogEntry{unix_millis_now(), 0, 0, 0, tick_summary_message(changed),
                                                                          modbus::SlaveLogKind::Change}));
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
Task<void> stop_simulation(SlaveServerState& slave) {
    auto stopping = slave.sim_ticks.stop_and_wait();
    co_await std::move(stopping);
    slave.sim_ticks = {};
}

// The start values land in the registers at once; nothing ticks until sim_start.
Task<CommandResult> sim_load_profile(CommandContext& ctx, modbus::SimDeviceProfile profile) {
    auto slave = co_await ctx.state.slave->lock();
    // A load stops the running simulation even when it then fails.
    co_await stop_simulation(*slave);
    if (!slave->store) co_return slave_not_running();
    if (auto fits = fit_store(slave->store, profile); !fits) co_return Err{fits.error()};

    modbus::Simulation sim(profile);
    sim.write_to_slave(slave->store);
    slave->sim_values = std::make_shared<modbus::SimulationValues>(sim.values);
    slave->sim_profile = std::make_shared<LoadedProfile>(std::move(profile));
    slave->sim_locks.reset();
    co_return table_size(slave->store);
}

// Always starts from the profile's initial values; lock flags come from this profile only.
// The seed sets where the random walk starts; without one it starts from kRngSeed.
// Replacing the running simulation and installing the new one happen under one hold of
// the lock, so a sim_stop that arrives meanwhile cannot fall between them and be lost.
Task<CommandResult> sim_start(CommandContext& ctx, modbus::SimDeviceProfile profile, std::uint64_t interval_ms,
                              Optional<std::uint64_t> seed) {
    // The timer needs a period; refuse 0 before anything changes.
    if (interval_ms == 0) co_return Err{"Invalid interval: interval_ms must be at least 1"};

    auto slave = co_await ctx.state.slave->lock();
    if (!slave->store) co_return slave_not_running();
    // The earlier simulation has ended before the new start values are written.
    co_await stop_simulation(*slave);
    if (auto fits = fit_store(slave->store, profile); !fits) co_return Err{fits.error()};
    const std::uint32_t rng_state = seed.value ? modbus::rng_state_for_seed(*seed.value) : modbus::kRngSeed;
    auto run = modbus::start_simulation(modbus::Simulation(std::move(profile), rng_state), slave->store, interval_ms,
                                       ctx.workers.executor(), tick_summary(ctx.events));
    slave->sim_ticks = std::move(run.ticks);
    slave->sim_values = std::move(run.values);
    slave->sim_locks = std::move(run.locks);
    slave->sim_profile.reset();
    co_return table_size(slave->store);
}

// The values keep the last published list; a loaded profile stays loaded.
Task<CommandResult> sim_stop(CommandContext& ctx) {
    auto slave = co_await ctx.state.slave->lock();
    co_await stop_simulation(*slave);
    co_return Json(nullptr);
}

// Edits the loaded profile before a start; after one, the started simulation's flags,
// which its tick task reads at every tick (playing) and keeps while paused.
Task<CommandResult> sim_lock_register(CommandContext& ctx, std::uint64_t register_index, bool locked) {
    auto slave = co_await ctx.state.slave->lock();
    bool found = false;
    if (slave->sim_profile) {
        auto& loaded = *slave->sim_profile;
        std::lock_guard lk(loaded.mutex);
        found = register_index < loaded.profile.registers.size();
        if (found) loaded.profile.registers[register_index].locked = locked;
    } else if (slave->sim_locks) {
        found = slave->sim_locks->set(register_index, locked);
    } else {
        co_return no_profile();
    }
    if (found) co_return Json(nullptr);
    co_return Err{"Register index " + std::to_string(register_index) + " out of range"};
}

Task<CommandResult> sim_read_values(CommandContext& ctx) {
    auto slave = co_await ctx.state.slave->lock();
    if (!slave->sim_values) co_return no_profile();
    co_return Json(slave->sim_values->copy());
}

}  // namespace qv::commands
