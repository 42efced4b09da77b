#pragma once
// The units one slave serves, each with its own four tables, its own request service and
// its own count of requests, on one TCP port or one serial line. Units are added and
// removed while masters are served: every connection holds a Router that looks up the
// unit of each request in the list as it was at the last change, and takes the new list
// only when a change has come since (one atomic load per request otherwise).
//
// "Answer any unit id" holds only while exactly one unit is served: every id is then
// answered from that unit's tables.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "modbus/server/slave_counters.hpp"
#include "modbus/server/slave_service.hpp"
#include "modbus/server/slave_state.hpp"
#include "modbus/types/records.hpp"
#include "platform/mpsc_queue.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

// Unit ids a unit may have: 0 is the broadcast address, 248 to 255 are reserved.
inline constexpr std::uint8_t min_unit_id = 1;
inline constexpr std::uint8_t max_unit_id = 247;

struct ServedUnit {
    std::uint8_t unit_id = 0;
    SlaveStore store;
    SharedSlaveCounters counters;  // requests its tables answered
};

// The list a Router reads: never changed once published.
struct UnitList {
    struct Entry {
        ServedUnit unit;
        SlaveService service;
    };
    std::vector<Entry> entries;  // never empty
    bool answer_any = false;
};

class SlaveUnits {
public:
    // The first unit serves `first_store`, its requests counted in `counters` (which also
    // counts the slave's masters); the units added later count their own.
    SlaveUnits(std::uint8_t first_unit, SlaveStore first_store, bool answer_any_unit, Sender<SlaveLogEntry> log_tx,
               SharedSlaveCounters counters, bool read_only);

    // A new unit with tables of `register_count` (all 0). Fails with the user's words when
    // the id is outside 1..247 or already served.
    Result<SlaveStore> add(std::uint8_t unit_id, std::uint16_t register_count);
    // Fails when the unit is not served or is the last one (a slave serves at least one).
    Result<void> remove(std::uint8_t unit_id);
    // Whether remove() would succeed now, with its error if not.
    Result<void> can_remove(std::uint8_t unit_id) const;

    // The unit's tables, or null when it is not served (answer-any plays no part here).
    SlaveStore store(std::uint8_t unit_id) const;
    // In the order they were added; the first unit first.
    std::vector<ServedUnit> units() const;
    std::uint8_t first_unit() const;
    // Every request the slave's tables answered, those of removed units included.
    std::uint64_t requests() const;

    // A connection's view of the list. Not shared between threads: each connection (or
    // serial line) holds its own.
    class Router {
    public:
        // The service for a request to `unit_id`; null when no unit answers it.
        const SlaveService* find(std::uint8_t unit_id) {
            if (owner_->version_.load(std::memory_order_acquire) != version_) refresh();
            if (list_->answer_any) return &list_->entries.front().service;
            for (const auto& e : list_->entries)
                if (e.unit.unit_id == unit_id) return &e.service;
            return nullptr;
        }
        // Every unit's service (a broadcast write reaches them all).
        template <class F>
        void for_each(F&& f) {
            if (owner_->version_.load(std::memory_order_acquire) != version_) refresh();
            for (const auto& e : list_->entries) f(e.service);
        }

    private:
        friend class SlaveUnits;
        explicit Router(std::shared_ptr<const SlaveUnits> owner);
        void refresh();
        std::shared_ptr<const SlaveUnits> owner_;
        std::shared_ptr<const UnitList> list_;
        std::uint64_t version_ = 0;
    };
    static Router router(std::shared_ptr<const SlaveUnits> units) { return Router(std::move(units)); }

private:
    void publish(std::shared_ptr<const UnitList> list);  // under mutex_
    Result<void> removable(std::uint8_t unit_id) const;  // under mutex_

    mutable std::mutex mutex_;
    std::shared_ptr<const UnitList> list_;
    std::atomic<std::uint64_t> version_{0};
    bool answer_any_unit_ = true;
    Sender<SlaveLogEntry> log_tx_;
    bool read_only_ = false;
    std::uint64_t removed_requests_ = 0;
};

using SharedSlaveUnits = std::shared_ptr<SlaveUnits>;

}  // namespace qv::modbus
