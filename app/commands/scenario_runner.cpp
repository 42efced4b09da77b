#include "app/commands/scenario_runner.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "app/event_sink.hpp"
#include "modbus/simulator/register_layout.hpp"
#include "modbus/types/json_forms.hpp"
#include "platform/clock.hpp"

namespace qv::commands {

namespace {

using Clock = std::chrono::steady_clock;

std::string seconds_text(double s) {
    if (s == std::floor(s)) return fmt::format("{}", static_cast<long long>(s));
    return fmt::format("{:.3g}", s);
}

void log_line(EventSink& events, std::uint8_t unit, std::string text, modbus::SlaveLogKind kind) {
    events.emit(kSlaveLogEvent, modbus::to_json(modbus::SlaveLogEntry{unix_millis_now(), 0, 0, 0, std::move(text), kind, unit}));
}

std::optional<std::size_t> point_index(const UnitSimulation& sim, const std::string& point) {
    const auto& points = sim.played.registers;
    const auto it = std::find_if(points.begin(), points.end(), [&](const auto& d) { return d.name == point; });
    if (it == points.end()) return std::nullopt;
    return static_cast<std::size_t>(it - points.begin());
}

// The point's words in the tables now, so a master sees the step at once rather than at
// the simulation's next tick (which then keeps the value held).
void write_point(const modbus::SlaveStore& store, const modbus::SimDeviceProfile& played, std::size_t index, double value) {
    if (!store) return;
    std::size_t address = played.base_address;
    for (std::size_t i = 0; i < index; ++i) address += modbus::register_span(played.registers[i]);
    const auto& d = played.registers[index];
    auto batch = store->batch();
    auto put = [&](const auto& words) {
        for (std::size_t k = 0; k < words.size() && address + k < batch.size(); ++k) batch.set(address + k, words[k]);
    };
    if (d.is_counter) put(modbus::counter_words(value));
    else put(modbus::gauge_words(value));
}

// A held value for a running simulation's point; the error in the user's words otherwise.
Result<void> hold_point(SlaveServerState& slave, std::uint8_t unit, const std::string& point, double value) {
    const auto it = slave.sims.find(unit);
    if (it == slave.sims.end() || !it->second.overrides || !it->second.ticks)
        return Err{"unit " + std::to_string(unit) + " plays no template"};
    const auto index = point_index(it->second, point);
    if (!index) return Err{"unit " + std::to_string(unit) + "'s template has no point " + point};
    it->second.overrides->hold(*index, value);
    write_point(slave.units->store(unit), it->second.played, *index, value);
    return {};
}

std::optional<double> point_value(const SlaveServerState& slave, std::uint8_t unit, const std::string& point) {
    const auto it = slave.sims.find(unit);
    if (it == slave.sims.end() || !it->second.values) return std::nullopt;
    const auto index = point_index(it->second, point);
    const auto values = it->second.values->copy();
    if (!index || *index >= values.size()) return std::nullopt;
    return values[*index];
}

// Steps that act on the slave itself, under the slave-state lock.
Result<void> act_on_slave(SlaveServerState& slave, const modbus::ScenarioStep& step, std::uint8_t unit,
                          const modbus::ScenarioDue& due) {
    if (!slave.units) return Err{"the slave is not running"};
    switch (step.action) {
        case modbus::ScenarioAction::Set:
        case modbus::ScenarioAction::Ramp: return hold_point(slave, unit, step.point, *due.value);
        case modbus::ScenarioAction::Offline: return slave.units->set_offline(unit, step.offline);
        case modbus::ScenarioAction::Restart:
            if (slave.close_connections) slave.close_connections();
            return {};
        default: return {};
    }
}

const Command* find_command(const std::vector<Command>& table, std::string_view name) {
    const auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    return it == table.end() ? nullptr : &*it;
}

json::Value with_unit(json::Value args, std::uint8_t unit) {
    json::Value id;
    id.kind = json::Value::Kind::Uint;
    id.uint_value = unit;
    args.kind = json::Value::Kind::Object;
    args.object.emplace_back("unit_id", std::move(id));
    return args;
}

// A fault step through the fault commands, by name, as a script would call them.
Task<Result<void>> run_fault_command(CommandContext& ctx, const std::vector<Command>& table,
                                     const modbus::ScenarioStep& step, std::uint8_t unit) {
    const bool clear = step.action == modbus::ScenarioAction::ClearFaults;
    const auto* command = find_command(table, clear ? "sim_fault_clear" : "sim_fault");
    if (!command) co_return Err{"faults are not available in this build"};
    const auto args = with_unit(clear ? json::Value{} : step.fault, unit);
    auto running = command->run(ctx, args);
    auto result = co_await std::move(running);
    if (!result) co_return Err{result.error()};
    co_return Result<void>{};
}

}  // namespace

std::string scenario_step_message(const modbus::ScenarioStep& step, double at_s) {
    return "Scenario step " + std::to_string(step.number) + " at " + seconds_text(at_s) + " s: " + modbus::describe_step(step);
}

void undo_scenario_effects(SlaveServerState& slave) {
    for (auto& [unit, sim] : slave.sims)
        if (sim.overrides) sim.overrides->release_all();
    if (!slave.units) return;
    for (const auto& u : slave.units->units()) (void)slave.units->set_offline(u.unit_id, false);
}

// A false -Wmismatched-new-delete on Asio's coroutine frames: README "g++ 12 and coroutines".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Task<void> play_scenario(CommandContext ctx, modbus::Scenario scenario, std::uint8_t unit, ScenarioClock clock) {
    // The faults are called through the table this scenario came through, by name.
    const std::vector<Command> table = ctx.commands ? *ctx.commands : build_command_table();
    modbus::ScenarioTimeline timeline(std::move(scenario));
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto start = Clock::now();
    const auto interval = std::chrono::milliseconds(std::max<std::uint64_t>(clock.interval_ms, 1));
    auto due_at = start;
    while (!timeline.finished()) {
        timer.expires_at(due_at);
        auto [ec] = co_await timer.async_wait(use_tuple);
        const bool stopping = co_await stop_requested();
        if (ec || stopping) co_return;
        due_at += interval;
        const double t = std::chrono::duration<double>(Clock::now() - start).count() * clock.time_scale;

        std::vector<modbus::ScenarioDue> due;
        {
            auto slave = co_await ctx.state.slave->lock();
            const bool stopped = co_await stop_requested();
            if (stopped || !slave->units) co_return;
            due = timeline.advance(t, [&](const modbus::ScenarioStep& s) {
                return point_value(*slave, s.unit_id.value_or(unit), s.point);
            });
        }
        for (const auto& d : due) {
            const auto& step = timeline.scenario().steps[d.step];
            const std::uint8_t target = step.unit_id.value_or(unit);
            Result<void> done;
            const bool by_command =
                step.action == modbus::ScenarioAction::Fault || step.action == modbus::ScenarioAction::ClearFaults;
            if (by_command) {
                auto running = run_fault_command(ctx, table, step, target);
                done = co_await std::move(running);
            } else {
                auto slave = co_await ctx.state.slave->lock();
                const bool stopped = co_await stop_requested();
                if (stopped) co_return;
                done = act_on_slave(*slave, step, target, d);
            }
            if (!d.begins) continue;  // a ramp's progress is not a step of its own
            const auto message = scenario_step_message(step, d.at_s);
            if (done) log_line(ctx.events, target, message, modbus::SlaveLogKind::Info);
            else log_line(ctx.events, target, message + " failed: " + done.error(), modbus::SlaveLogKind::Error);
        }
    }
}

#pragma GCC diagnostic pop

}  // namespace qv::commands
