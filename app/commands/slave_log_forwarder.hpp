#pragma once
// Turns one slave start's log queue into "slave-log" events, in queue order, until the
// queue closes (the server and every connection of that start are gone). Records the
// bounded queue dropped meanwhile are reported once per spell of drops, as one more
// record (function code 0) with dropped_records_message().
#include <cstdint>
#include <string>

#include "app/event_sink.hpp"
#include "modbus/types/records.hpp"
#include "platform/asio.hpp"
#include "platform/mpsc_queue.hpp"

namespace qv::commands {

// "Slave log: 12,345 records dropped, the reader is too slow"
std::string dropped_records_message(std::uint64_t count);

// The sink must outlive the task (it lives as long as the host).
void spawn_slave_log_forwarder(asio::any_io_executor executor, Receiver<modbus::SlaveLogEntry> log_rx,
                               EventSink& events);

}  // namespace qv::commands
