#pragma once
// The request handler every master connection of the slave uses: answers Read Holding
// Registers (3), Write Single Register (6) and Write Multiple Registers (16) from the
// register store and refuses every other function with Illegal Function.
//
// Each served request queues one SlaveLogEntry, while the store lock is still held, so the
// log lists requests in the order they took effect on the store across all connections.
// Refused functions leave no entry. Queuing never fails a request: a closed queue
// swallows the entry.
#include "modbus/codec/pdu.hpp"
#include "modbus/server/slave_state.hpp"
#include "modbus/types/records.hpp"
#include "platform/mpsc_queue.hpp"

namespace qv::modbus {

class SlaveService {
public:
    SlaveService(SlaveStore store, Sender<SlaveLogEntry> log_tx) : store_(std::move(store)), log_tx_(std::move(log_tx)) {}

    // Completes at once; waits for nothing but the store lock. Copies share the store and
    // the queue.
    Reply call(const Request& request) const;

private:
    Reply read_holding(const ReadHoldingRegisters& r) const;
    Reply write_single(const WriteSingleRegister& r) const;
    Reply write_multiple(const WriteMultipleRegisters& r) const;

    SlaveStore store_;
    Sender<SlaveLogEntry> log_tx_;
};

}  // namespace qv::modbus
