/*
 * Keeps the served units in a list that is replaced whole, never edited in place. Adding or
 * removing a unit builds a new list under the mutex and publishes it with a raised version; a
 * Router compares versions on its next lookup and then fetches the new list. Until that refresh
 * the Router's own pointer keeps the old list, and the services in it, alive.
 */
#include "modbus/server/slave_units.hpp"

#include <algorithm>
#include <string>

namespace qv::modbus {

namespace {

std::string unit_text(std::uint8_t unit_id) { return "Unit " + std::to_string(unit_id); }

}  // namespace

SlaveUnits::SlaveUnits(std::uint8_t first_unit, SlaveStore first_store, bool answer_any_unit,
                       Sender<SlaveLogEntry> log_tx, SharedSlaveCounters counters, bool read_only)
    : answer_any_unit_(answer_any_unit), log_tx_(std::move(log_tx)), read_only_(read_only) {
    auto list = std::make_shared<UnitList>();
    // The unit and its service share one store and one counter object, so requests() sees what the
    // service counts. The member log_tx_ is used because the parameter has been moved from.
    list->entries.push_back({ServedUnit{first_unit, first_store, counters},
                             SlaveService(first_store, log_tx_, counters, read_only_, first_unit)});
    list->answer_any = answer_any_unit_;
    list_ = std::move(list);
}

// The caller holds the mutex, so a Router that sees the new version waits in refresh() until the
// change is complete.
void SlaveUnits::publish(std::shared_ptr<const UnitList> list) {
    list_ = std::move(list);
    version_.fetch_add(1, std::memory_order_release);
}

Result<SlaveStore> SlaveUnits::add(std::uint8_t unit_id, std::uint16_t register_count) {
    if (unit_id < min_unit_id || unit_id > max_unit_id)
        return Err{"Unit ID " + std::to_string(unit_id) + " is not 1 to 247"};
    std::lock_guard lk(mutex_);
    for (const auto& e : list_->entries)
        if (e.unit.unit_id == unit_id) return Err{unit_text(unit_id) + " is served already"};
    // Copied because Routers read the published list without the mutex. The copied entries still
    // point to the same tables and counters.
    auto list = std::make_shared<UnitList>(*list_);
    auto store = std::make_shared<SlaveState>(register_count);
    auto counters = std::make_shared<SlaveCounters>();
    list->entries.push_back({ServedUnit{unit_id, store, counters}, SlaveService(store, log_tx_, counters, read_only_, unit_id)});
    // With a second unit, ids have to match exactly. The setting itself stays in answer_any_unit_
    // for remove() to restore.
    list->answer_any = false;
    publish(std::move(list));
    return store;
}

Result<void> SlaveUnits::removable(std::uint8_t unit_id) const {
    const auto& now = list_->entries;
    if (std::none_of(now.begin(), now.end(), [&](const auto& e) { return e.unit.unit_id == unit_id; }))
        return Err{unit_text(unit_id) + " is not served"};
    if (now.size() == 1) return Err{unit_text(unit_id) + " is the slave's only unit: stop the slave instead"};
    return {};
}

Result<void> SlaveUnits::can_remove(std::uint8_t unit_id) const {
    std::lock_guard lk(mutex_);
    return removable(unit_id);
}

Result<void> SlaveUnits::remove(std::uint8_t unit_id) {
    std::lock_guard lk(mutex_);
    // Checked under the same hold as the removal: otherwise two calls could each see two units and
    // together leave none, and front() needs an entry.
    if (auto refused = removable(unit_id); !refused) return refused;
    const auto& now = list_->entries;
    const auto it = std::find_if(now.begin(), now.end(), [&](const auto& e) { return e.unit.unit_id == unit_id; });
    auto list = std::make_shared<UnitList>();
    for (const auto& e : now)
        if (e.unit.unit_id != unit_id) list->entries.push_back(e);
    // Back to one unit, "answer any unit id" means again what it meant before.
    list->answer_any = answer_any_unit_ && list->entries.size() == 1;
    // Read before publish(), which may free the old list that `it` points into.
    removed_requests_ += it->unit.counters->requests();
    publish(std::move(list));
    return {};
}

SlaveStore SlaveUnits::store(std::uint8_t unit_id) const {
    std::lock_guard lk(mutex_);
    for (const auto& e : list_->entries)
        if (e.unit.unit_id == unit_id) return e.unit.store;
    return nullptr;
}

std::vector<ServedUnit> SlaveUnits::units() const {
    std::lock_guard lk(mutex_);
    std::vector<ServedUnit> out;
    for (const auto& e : list_->entries) out.push_back(e.unit);
    return out;
}

std::uint8_t SlaveUnits::first_unit() const {
    std::lock_guard lk(mutex_);
    return list_->entries.front().unit.unit_id;
}

std::uint64_t SlaveUnits::requests() const {
    std::lock_guard lk(mutex_);
    std::uint64_t total = removed_requests_;
    for (const auto& e : list_->entries) total += e.unit.counters->requests();
    return total;
}

SlaveUnits::Router::Router(std::shared_ptr<const SlaveUnits> owner) : owner_(std::move(owner)) { refresh(); }

// List and version are taken under one hold so that they match; a newer version paired with an
// older list would hide that change from find(). The mutex already gives the ordering, so a
// relaxed load is enough.
void SlaveUnits::Router::refresh() {
    std::lock_guard lk(owner_->mutex_);
    list_ = owner_->list_;
    version_ = owner_->version_.load(std::memory_order_relaxed);
}

}  // namespace qv::modbus
