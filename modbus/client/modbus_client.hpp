#pragma once
// The master session: one link to one device (a Modbus TCP connection or a serial line
// speaking RTU), reads of tag lists with as few requests as the addresses allow, writes
// of single tags, and a traffic log of every request sent and every answer received.
// What it does above the link is the same for every transport.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "modbus/link/register_link.hpp"
#include "modbus/types/records.hpp"
#include "platform/async_mutex.hpp"
#include "platform/mpsc_queue.hpp"
#include "protocol/traits.hpp"

namespace qv::modbus {

// How long one request may wait for its answer.
inline constexpr std::chrono::seconds kRequestTimeout{5};

using TrafficSender = Sender<TrafficLogEntry>;
using TrafficReceiver = Receiver<TrafficLogEntry>;

class ModbusClient final : public protocol::ProtocolClient {
public:
    // Opens a TCP connection to config.ip:config.port (numeric addresses only; the
    // system's connection time-out applies). Fails with InvalidConfig ("Invalid address
    // '{}': invalid socket address syntax") or ConnectionFailed ("{} (os error {})").
    // Nothing is sent and nothing is logged. The session's I/O runs on a strand of the
    // caller's executor.
    static Task<protocol::Outcome<std::unique_ptr<ModbusClient>>> connect(ModbusConfig config);

    // A session over a link already open on `executor`, which runs one handler at a time
    // (a strand): every operation of the session runs there.
    ModbusClient(asio::any_io_executor executor, std::unique_ptr<RegisterLink> link, Endianness endianness);

    ~ModbusClient() override;

    // One Float64 per tag, in tag order; a tag whose request failed, or whose answer was
    // too short for it, reads as not-a-number. Values are scaled after decoding.
    Task<std::vector<ModbusValue>> read(std::vector<ModbusTag> tags) override;
    // Function 16, also for one word; the scale is not applied. Timeout ("Write timeout
    // for tag '{}'") or WriteFailed ("Device rejected write ({}) — device may not support
    // writes", or the transport's text).
    Task<protocol::Outcome<protocol::Done>> write(ModbusTag tag, ModbusValue value) override;
    // Shuts the connection down; Protocol with the system's text when that fails.
    Task<protocol::Outcome<protocol::Done>> disconnect() override;

    // Replaces the traffic queue's sending side; the one held before is released.
    void set_traffic_channel(TrafficSender tx);
    // Queues one entry stamped with the wall clock; without a channel it does nothing.
    void log_traffic(std::string_view direction, std::uint8_t function_code, std::uint16_t address,
                     std::string data, std::uint16_t length);

private:
    Task<AsyncMutex::Guard> lock_context();
    Task<std::vector<ModbusValue>> read_here(std::vector<ModbusTag> tags);
    Task<protocol::Outcome<protocol::Done>> write_here(ModbusTag tag, ModbusValue value);
    Task<protocol::Outcome<protocol::Done>> disconnect_here();

    // Every operation of the session runs here, so a request's answer and its deadline
    // are never handled on two threads at once. It is a strand of the worker that opened
    // the session: an operation started on that worker runs in place (entering a free
    // strand does not reschedule); one started elsewhere is handed over to it.
    asio::any_io_executor executor_;
    AsyncMutex context_lock_;
    std::unique_ptr<RegisterLink> link_;
    Endianness endianness_;

    std::mutex traffic_mutex_;  // held only to copy or replace the sender
    TrafficSender traffic_tx_;
};

}  // namespace qv::modbus
