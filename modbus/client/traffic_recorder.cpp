/*
 * Turns a link's last exchange into log entries and passes them to a replaceable queue. The entry
 * builders read the link's record of that exchange, so they have to run before the link starts
 * another one. A failed exchange takes its entry from reply_entry first and mark_failed second, as
 * the latter words its line from fields the former set. A zero timestamp means undated, and send()
 * fills it in.
 */
#include "modbus/client/traffic_recorder.hpp"

#include <utility>

#include <fmt/format.h>

#include "modbus/client/traffic_text.hpp"
#include "platform/clock.hpp"

namespace qv::modbus {

namespace {

using Clock = std::chrono::steady_clock;

// The wall clock at a moment of the steady clock in the recent past.
std::uint64_t unix_millis_at(Clock::time_point t) {
    // The two clocks share no epoch, so the age is measured on the steady clock and taken off the
    // wall clock: a moment 40 ms ago becomes the present wall time less 40 ms.
    const auto ago = Clock::now() - t;
    return unix_millis_from(std::chrono::system_clock::now() -
                            std::chrono::duration_cast<std::chrono::system_clock::duration>(ago));
}

TrafficLogEntry entry(const RegisterLink& link, TrafficDirection direction, const RequestNames& r) {
    TrafficLogEntry e;
    e.direction = direction;
    e.function_code = r.function;
    e.address = r.address;
    e.unit_id = r.unit;
    e.transaction_id = link.last_exchange().transaction_id;
    e.medium = link.medium();
    return e;
}

}  // namespace

TrafficLogEntry request_entry(const RegisterLink& link, const RequestNames& r, std::string text) {
    const WireExchange& wire = link.last_exchange();
    TrafficLogEntry tx = entry(link, TrafficDirection::TX, r);
    // With no bytes sent, sent_at marks no real sending, so the entry stays undated.
    tx.timestamp = wire.sent.empty() ? 0 : unix_millis_at(wire.sent_at);
    tx.data = std::move(text);
    tx.length = r.quantity;
    tx.frame = wire.sent;
    tx.outcome = TrafficOutcome::Request;
    return tx;
}

TrafficLogEntry reply_entry(const RegisterLink& link, const RequestNames& r) {
    TrafficLogEntry rx = entry(link, TrafficDirection::RX, r);
    rx.frame = link.last_exchange().received;
    return rx;
}

std::optional<std::chrono::microseconds> answer_time(const WireExchange& wire) {
    // A broadcast write is confirmed by nobody: no answer arrived, so it has no time.
    if (wire.received.empty()) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(wire.received_at - wire.sent_at);
}

void mark_failed(TrafficLogEntry& rx, TrafficOutcome outcome, std::string data, std::uint16_t quantity) {
    rx.outcome = outcome;
    rx.data = std::move(data);
    // Reads rx.data because the parameter has been moved from. An exception to FC3 at 4999 for 2
    // registers from unit 1 gives "Exception 02 Illegal Data Address: FC3 at 4999, 2 registers,
    // unit 1".
    rx.text = rx.data + ": " + request_summary(rx.function_code, rx.address, quantity);
    if (outcome == TrafficOutcome::Exception) rx.text += fmt::format(", unit {}", rx.unit_id);
}

void TrafficRecorder::set_channel(TrafficSender tx) {
    TrafficSender previous;
    {
        std::lock_guard lk(mutex_);
        previous = std::exchange(tx_, std::move(tx));
    }
    // previous goes here, outside the lock: closing its queue may wake its forwarder.
}

void TrafficRecorder::send(TrafficLogEntry entry) {
    // Stamped before the lock is taken, so waiting for it does not shift the time.
    if (entry.timestamp == 0) entry.timestamp = unix_millis_now();
    std::lock_guard lk(mutex_);
    if (!tx_) return;
    tx_.send(std::move(entry));
}

}  // namespace qv::modbus
