#include "app/commands/scenario_commands.hpp"

#include <algorithm>
#include <string>

#include "app/command_table.hpp"
#include "app/commands/scenario_runner.hpp"
#include "app/commands/slave_commands.hpp"
#include "app/slave_slot.hpp"

namespace qv::commands {

namespace {

// Checked before anything plays, so a mistake in the file shows at once and not minutes in.
Result<void> check_steps(const CommandContext& ctx, const SlaveServerState& slave, const modbus::Scenario& scenario,
                         std::uint8_t unit) {
    const std::vector<Command> table = ctx.commands ? *ctx.commands : build_command_table();
    for (const auto& step : scenario.steps) {
        const std::string where = "step " + std::to_string(step.number) + ": ";
        const std::uint8_t target = step.unit_id.value_or(unit);
        if (!slave.units->store(target)) return Err{where + "unit " + std::to_string(target) + " is not served"};
        if (step.action == modbus::ScenarioAction::Set || step.action == modbus::ScenarioAction::Ramp) {
            const auto it = slave.sims.find(target);
            if (it == slave.sims.end() || !it->second.ticks)
                return Err{where + "unit " + std::to_string(target) + " plays no template: start its simulation first"};
            const auto& points = it->second.played.registers;
            if (std::none_of(points.begin(), points.end(), [&](const auto& d) { return d.name == step.point; }))
                return Err{where + "the template of unit " + std::to_string(target) + " has no point `" + step.point + "`"};
        }
        if (step.action == modbus::ScenarioAction::Fault) {
            const auto command = std::find_if(table.begin(), table.end(), [](const Command& c) { return c.name == "sim_fault"; });
            if (command == table.end()) continue;  // said when the step runs
            auto args = step.fault;
            json::Value id;
            id.kind = json::Value::Kind::Uint;
            id.uint_value = target;
            args.object.emplace_back("unit_id", std::move(id));
            if (const auto refused = command->check_args(args)) return Err{where + "`fault`: " + *refused};
        }
    }
    return {};
}

}  // namespace

Task<CommandResult> sim_scenario_start(CommandContext& ctx, modbus::Scenario scenario, Optional<std::uint8_t> unit_id) {
    auto slave = co_await ctx.state.slave->lock();
    if (!slave->units) co_return slave_not_running();
    const std::uint8_t unit = unit_id.value_or(slave->first_unit);
    if (!slave->units->store(unit)) co_return Err{"Unit " + std::to_string(unit) + " is not served"};
    if (auto checked = check_steps(ctx, *slave, scenario, unit); !checked) co_return Err{checked.error()};

    // The playing one ends under this hold of the lock: it acts no more (scenario_runner.hpp).
    slave->scenario.stop();
    undo_scenario_effects(*slave);
    // The driving unit's simulation sets the pace; a unit that plays nothing, real seconds.
    ScenarioClock clock;
    if (const auto it = slave->sims.find(unit); it != slave->sims.end() && it->second.ticks) {
        clock.interval_ms = it->second.interval_ms;
        clock.time_scale = it->second.seconds_per_tick * 1000.0 / static_cast<double>(std::max<std::uint64_t>(it->second.interval_ms, 1));
    }
    Json answer{{"steps", scenario.steps.size()}, {"loop", scenario.loop}, {"period_s", scenario.period_s}};
    slave->scenario = spawn_stoppable(ctx.workers.executor(), play_scenario(ctx, std::move(scenario), unit, clock));
    co_return answer;
}

Task<CommandResult> sim_scenario_stop(CommandContext& ctx) {
    auto slave = co_await ctx.state.slave->lock();
    slave->scenario.stop();
    slave->scenario = {};
    undo_scenario_effects(*slave);
    co_return Json(nullptr);
}

}  // namespace qv::commands
