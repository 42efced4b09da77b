#include "app/commands/sim_bulk_commands.hpp"

#include "app/commands/slave_commands.hpp"
#include "app/slave_slot.hpp"
#include "modbus/server/slave_area.hpp"
#include "modbus/simulator/bulk_values.hpp"

namespace qv::commands {

namespace {

Result<modbus::Area> table_named(const std::string& name) {
    if (auto a = modbus::area_from_name(name)) return *a;
    return Err{"Unknown table \"" + name + "\": holding, input, coil or discrete"};
}

// The inclusive range within a table of n entries, or why it is not one.
Result<std::pair<std::uint16_t, std::uint16_t>> range_in(std::size_t n, std::uint16_t first, std::uint16_t last) {
    const std::string range = "The range " + std::to_string(first) + ".." + std::to_string(last);
    if (first > last) return Err{range + " is backwards"};
    if (last >= n) return Err{range + " reaches past the table's end (" + std::to_string(n) + " entries)"};
    return std::pair{first, last};
}

}  // namespace

Task<CommandResult> sim_randomise(CommandContext& ctx, std::string area_name, Optional<std::uint16_t> first,
                                  Optional<std::uint16_t> last, Optional<std::uint64_t> seed, Optional<std::uint8_t> unit_id) {
    const auto area = table_named(area_name);
    if (!area) co_return Err{area.error()};
    auto slave = co_await ctx.state.slave->lock();
    const auto store = unit_store(*slave, unit_id);
    if (!store) co_return Err{store.error()};
    const std::size_t n = (*store)->size();
    if (n == 0) co_return Err{"The slave's tables are empty"};
    const auto range = range_in(n, first.value_or(0), last.value_or(static_cast<std::uint16_t>(n - 1)));
    if (!range) co_return Err{range.error()};
    const std::size_t written =
        modbus::randomise_range(**store, *area, range->first, range->second, seed.value_or(0));
    co_return Json{{"written", written}};
}

Task<CommandResult> sim_increment(CommandContext& ctx, std::string area_name, std::uint16_t first, std::uint16_t last,
                                  Optional<std::uint8_t> unit_id) {
    const auto area = table_named(area_name);
    if (!area) co_return Err{area.error()};
    if (modbus::is_bits(*area))
        co_return Err{"Only holding and input registers count up; coils and discrete inputs hold one bit"};
    auto slave = co_await ctx.state.slave->lock();
    const auto store = unit_store(*slave, unit_id);
    if (!store) co_return Err{store.error()};
    const auto it = slave->sims.find(unit_id.value_or(slave->first_unit));
    if (it == slave->sims.end() || !it->second.ticks || !it->second.increments)
        co_return Err{"The simulation is not running: registers count up at its ticks, so start it first"};
    const auto range = range_in((*store)->size(), first, last);
    if (!range) co_return Err{range.error()};
    it->second.increments->add({*area, range->first, range->second});
    co_return Json{{"ranges", it->second.increments->size()}};
}

Task<CommandResult> sim_increment_clear(CommandContext& ctx, Optional<std::uint8_t> unit_id) {
    auto slave = co_await ctx.state.slave->lock();
    const auto it = slave->sims.find(unit_id.value_or(slave->first_unit));
    if (it != slave->sims.end() && it->second.increments) it->second.increments->clear();
    co_return Json{{"ranges", 0}};
}

}  // namespace qv::commands
