#pragma once
// The master session: one link to one device (a Modbus TCP connection or a serial line
// speaking RTU), reads of tag lists with as few requests as the addresses allow, writes
// of single tags, and a traffic log of every request sent and every answer received.
// What it does above the link is the same for every transport.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "modbus/client/session_health.hpp"
#include "modbus/client/session_stats.hpp"
#include "modbus/link/register_link.hpp"
#include "modbus/types/records.hpp"
#include "platform/async_mutex.hpp"
#include "platform/mpsc_queue.hpp"
#include "platform/running_task.hpp"
#include "protocol/traits.hpp"

namespace qv::modbus {

using TrafficSender = Sender<TrafficLogEntry>;
using TrafficReceiver = Receiver<TrafficLogEntry>;

// Opens the link again after the connection was lost; the error is the text for the log.
using LinkOpener = std::function<Task<Result<std::unique_ptr<RegisterLink>>>()>;

// Health: an answer, an exception or a bad frame leave the connection as it is; a
// transport failure, or settings.lost_after_timeouts time-outs in a row, make it lost (its
// link closed). A lost session with a LinkOpener and auto_reconnect tries again by its own
// timer, as soon as reconnect_delay(attempt) has passed since the loss or the last failed
// try, whether or not anything reads; reconnect_now() brings that try forward (and makes
// one without auto_reconnect too). While lost, reads and writes fail at once, without
// waiting on the wire. The timer holds the session weakly: it needs the session owned by
// a shared_ptr, as the factories make it, and ends when the session is discarded.
class ModbusClient final : public protocol::ProtocolClient, public std::enable_shared_from_this<ModbusClient> {
public:
    // Opens a TCP connection to config.ip:config.port (numeric addresses only), waiting at
    // most config.timeout_ms. Fails with InvalidConfig ("Invalid address
    // '{}': invalid socket address syntax") or ConnectionFailed ("Connection refused").
    // Nothing is sent and nothing is logged. The session's I/O runs on a strand of the
    // caller's executor.
    static Task<protocol::Outcome<std::shared_ptr<ModbusClient>>> connect(ModbusConfig config);

    // A session over a link already open on `executor`, which runs one handler at a time
    // (a strand): every operation of the session runs there.
    ModbusClient(asio::any_io_executor executor, std::unique_ptr<RegisterLink> link, Endianness endianness,
                 SessionSettings settings = {}, LinkOpener reopen = {});

    ~ModbusClient() override;

    // One value per tag, in tag order (Float64; Int64 or UInt64 for a 64-bit integer at
    // scale 1); a tag whose request failed, or whose answer was too short for it, reads as
    // not-a-number. Each area is read with its own function; a tag's unit id and word
    // order replace the session's. Values are scaled after decoding. After a time-out the
    // poll's remaining requests are not sent: they would wait as long.
    // Every request and what came of it is logged: the request (TX), then its answer,
    // exception, time-out or error (RX), each with the bytes on the wire.
    Task<protocol::ReadOutcome> read(std::vector<ModbusTag> tags) override;
    Task<protocol::ReadOutcome> read_with_words(std::vector<ModbusTag> tags) override;
    // A coil with function 5; registers with function 16, or 6 for a one-register value
    // when the session writes singly: by its setting, or since the device answered a
    // one-register 16 with Illegal Function (that write is sent once more with 6). Input
    // registers and discrete inputs are refused unsent. The scale is not applied. Timeout
    // ("Write timeout for tag '{}'") or WriteFailed ("Device rejected write ({}) — device
    // may not support writes", the refusal, or the transport's text).
    Task<protocol::Outcome<protocol::Done>> write(ModbusTag tag, ModbusValue value,
                                                 std::optional<std::uint8_t> function = std::nullopt) override;
    // Shuts the connection down; Protocol with the system's text when that fails.
    Task<protocol::Outcome<protocol::Done>> disconnect() override;
    // Ends the request in flight at once and refuses all later ones; from any thread.
    void interrupt() override;
    MasterStats statistics(bool reset) override;
    Task<Result<bool>> reconnect_now() override;

    // Receives the changes of the connection's state from now on (lost, reconnecting,
    // connected again); set before the first operation.
    void set_state_observer(LinkStateObserver observer);

    // Replaces the traffic queue's sending side; the one held before is released.
    void set_traffic_channel(TrafficSender tx);
    // Queues one entry stamped with the wall clock; without a channel it does nothing.
    void log_traffic(TrafficDirection direction, std::uint8_t function_code, std::uint16_t address,
                     std::string data, std::uint16_t length);

private:
    Task<AsyncMutex::Guard> lock_context();
    // One request's end: the outcome, why it was not answered (none when it was,
    // exceptions being failures), and the RX entry an answer would be logged with.
    struct Asked {
        ClientOutcome<ReplyPdu> outcome;
        std::optional<ReadFailure> failure;
        TrafficLogEntry answer_entry;
    };

    Task<protocol::ReadOutcome> read_here(std::vector<ModbusTag> tags, bool with_words);
    Task<protocol::Outcome<protocol::Done>> write_here(ModbusTag tag, ModbusValue value, std::optional<std::uint8_t> function);
    // Sends one write PDU to `unit` and judges its answer.
    Task<ClientOutcome<Written>> send_write(std::uint8_t unit, Pdu request, std::uint16_t address, std::string tx_text,
                                            std::uint16_t quantity);
    Task<protocol::Outcome<protocol::Done>> disconnect_here();
    // One request to `unit` with its retries, each attempt logged and counted: the last
    // one's end, which also counts towards the connection's health. `quantity` is that of
    // registers or bits the request names.
    Task<Asked> ask(std::uint8_t unit, Pdu request, std::string tx_text, std::uint16_t quantity);
    // The entry of one side of the last exchange, its common fields filled.
    TrafficLogEntry wire_entry(TrafficDirection direction, std::uint8_t function, std::uint16_t address,
                               std::uint8_t unit) const;
    // Logs and counts how one attempt ended; why it failed unless it was answered.
    std::optional<ReadFailure> note_outcome(const ClientOutcome<ReplyPdu>& outcome, TrafficLogEntry rx, std::uint16_t quantity,
                             TrafficLogEntry& answer_entry);
    void queue_traffic(TrafficLogEntry entry);
    RegisterLink::Deadline request_deadline() const;
    // Nothing when the link is up; else why no request can be sent.
    std::optional<std::string> why_unusable() const;
    // Counts an outcome towards the connection's health; the link may be lost after it.
    template <typename T>
    void judge(const ClientOutcome<T>& outcome);
    void lose(std::string reason);
    // Starts the reconnect timer for the try at next_try_, unless it runs already.
    void keep_trying();
    // The timer: waits for each try's moment (or a wake-up), then tries, until the link is
    // back, the session is closed, or no try is due.
    static Task<void> retry_by_timer(std::weak_ptr<ModbusClient> weak, std::shared_ptr<asio::steady_timer> wake);
    // One reconnect attempt under the context lock; a failed one schedules the next.
    Task<void> try_again();
    Task<std::variant<bool, Err>> reconnect_now_here();
    void report(LinkState state, std::string detail, std::uint64_t retry_in_ms = 0);

    // Every operation of the session runs here, so a request's answer and its deadline
    // are never handled on two threads at once. It is a strand of the worker that opened
    // the session: an operation started on that worker runs in place (entering a free
    // strand does not reschedule); one started elsewhere is handed over to it.
    asio::any_io_executor executor_;
    AsyncMutex context_lock_;
    std::unique_ptr<RegisterLink> link_;
    Endianness endianness_;
    SessionSettings settings_;
    LinkOpener reopen_;
    bool single_writes_ = false;  // one-register values go with function 6

    // On the strand only.
    bool closing_ = false;  // interrupted or disconnected: nothing more is sent
    std::optional<std::string> lost_;  // why the connection was lost; empty while it is up
    unsigned attempts_ = 0;            // reconnect attempts since the loss
    // When the next reconnect attempt is due; empty when none is (up, or lost for good).
    std::optional<std::chrono::steady_clock::time_point> next_try_;
    bool trying_ = false;         // an attempt is under way
    bool timer_running_ = false;  // retry_timer_ has not ended
    RunningTask retry_timer_;
    // Cancelled to wake the timer before the try's moment; shared with the timer's task,
    // which outlives a discarded session by a moment.
    std::shared_ptr<asio::steady_timer> retry_wake_;
    unsigned timeouts_in_a_row_ = 0;
    LinkStateObserver observer_;
    SessionStats stats_;

    std::mutex traffic_mutex_;  // held only to copy or replace the sender
    TrafficSender traffic_tx_;
};

}  // namespace qv::modbus
