#pragma once
// The traffic log's entries of a master session's exchanges: the request and its answer
// (or why none came) as the link put them on the wire and took them off, and the queue
// they go to.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "modbus/link/register_link.hpp"
#include "modbus/types/records.hpp"
#include "platform/mpsc_queue.hpp"

namespace qv::modbus {

using TrafficSender = Sender<TrafficLogEntry>;
using TrafficReceiver = Receiver<TrafficLogEntry>;

// What a request asked, as its entries name it.
struct RequestNames {
    std::uint8_t function = 0;
    std::uint16_t address = 0;
    std::uint8_t unit = 0;
    std::uint16_t quantity = 0;  // registers or bits the request names
};

// The TX entry of the link's last exchange, dated when its bytes left (undated when none
// did); `text` is what the log shows of the request.
TrafficLogEntry request_entry(const RegisterLink& link, const RequestNames& r, std::string text);
// The RX entry of the link's last exchange with the frame taken as its answer; its
// outcome, data and response time are the caller's to fill.
TrafficLogEntry reply_entry(const RegisterLink& link, const RequestNames& r);
// From the request's first byte out to its answer's last byte in; none when no answer came.
std::optional<std::chrono::microseconds> answer_time(const WireExchange& wire);
// Makes an RX entry the exchange's failure: its outcome, what the log shows (`data`) and
// the comm log's line, which names the request (and the unit, for an exception).
void mark_failed(TrafficLogEntry& rx, TrafficOutcome outcome, std::string data, std::uint16_t quantity);

// The sending side of a session's traffic queue; from any thread.
class TrafficRecorder {
public:
    // Replaces the sending side; the one held before is released.
    void set_channel(TrafficSender tx);
    // Queues one entry, stamped with the wall clock when it has no time; without a
    // channel it does nothing.
    void send(TrafficLogEntry entry);

private:
    std::mutex mutex_;  // held only to copy or replace the sender
    TrafficSender tx_;
};

}  // namespace qv::modbus
