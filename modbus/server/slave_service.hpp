#pragma once
// The request handler every master connection of the slave uses: answers functions 1, 2,
// 3, 4 (reads of coils, discrete inputs, holding and input registers), 5, 6, 15 and 16
// (writes of coils and holding registers) from the store. A request that reaches past
// the tables is answered with IllegalDataAddress and changes nothing; any other function
// is refused with IllegalFunction (the codec does that first, given served()). A read-only
// service answers every write with IllegalFunction too, changes nothing and logs it
// ("Write refused (read-only): holding register 5 = 1234").
//
// Each served or rejected request queues one SlaveLogEntry, while the store lock is still
// held, so the log lists requests in the order they took effect on the store across all
// connections. Refused functions leave no entry. Queuing never fails a request: a closed
// queue swallows the entry. A write that would put a guarded setpoint out of its range
// (SlaveState::set_write_guards) is answered with IllegalDataValue and logged
// ("Write refused (out of the setpoint's range): holding registers 40..41").
#include <span>

#include "modbus/codec/pdu.hpp"
#include "modbus/server/slave_counters.hpp"
#include "modbus/server/slave_state.hpp"
#include "modbus/types/records.hpp"
#include "platform/mpsc_queue.hpp"

namespace qv::modbus {

class SlaveService {
public:
    // `counters`, when given, counts every request that reaches call(). Its log records
    // carry `unit_id`, the unit whose tables these are.
    SlaveService(SlaveStore store, Sender<SlaveLogEntry> log_tx, SharedSlaveCounters counters = nullptr,
                 bool read_only = false, std::uint8_t unit_id = 0)
        : store_(std::move(store)), log_tx_(std::move(log_tx)), counters_(std::move(counters)), read_only_(read_only),
          unit_id_(unit_id) {}

    static ServedFunctions served();

    bool read_only() const { return read_only_; }
    // The same store and log, every write refused: for a master whose role may only read.
    SlaveService as_read_only() const {
        SlaveService copy = *this;
        copy.read_only_ = true;
        return copy;
    }

    // Completes at once; waits for nothing but the store lock. Copies share the store and
    // the queue.
    Reply call(const Request& request) const;

private:
    template <std::uint8_t F>
    Reply read(const ReadRange<F>& r, Area area) const;
    Reply write_single(const WriteSingleRegister& r) const;
    Reply write_coil(const WriteSingleCoil& r) const;
    Reply write_multiple(const WriteMultipleRegisters& r) const;
    Reply write_coils(const WriteMultipleCoils& r) const;
    // A holding-register write while setpoints are guarded: the range check and the
    // write under one hold of the lock; out of range, exception 03 and nothing written.
    Reply write_guarded(SlaveLogEntry entry, std::span<const std::uint16_t> words, Reply ok) const;
    // The answer to any write while read-only: logged, nothing written.
    Reply refuse_write(SlaveLogEntry entry) const;
    // Queues the entry under the store lock after `apply` ran there (when it fits).
    template <class Apply>
    void record(SlaveLogEntry entry, bool fits, Apply&& apply) const;

    SlaveStore store_;
    Sender<SlaveLogEntry> log_tx_;
    SharedSlaveCounters counters_;
    bool read_only_ = false;
    std::uint8_t unit_id_ = 0;
};

}  // namespace qv::modbus
