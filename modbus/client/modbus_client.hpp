#pragma once
// The master session: one link to one device (a Modbus TCP connection or a serial line
// speaking RTU), reads of tag lists with as few requests as the addresses allow, writes
// of single tags, and a traffic log of every request sent and every answer received.
// What it does above the link is the same for every transport; opening one is
// tcp_master.hpp's and rtu_master.hpp's.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modbus/client/link_health.hpp"
#include "modbus/client/master_outcome.hpp"
#include "modbus/client/session_stats.hpp"
#include "modbus/client/traffic_recorder.hpp"
#include "modbus/link/register_link.hpp"
#include "modbus/types/records.hpp"
#include "platform/running_task.hpp"

namespace qv::modbus {

// Opens the link again after the connection was lost; the error is the text for the log.
using LinkOpener = std::function<Task<Result<std::unique_ptr<RegisterLink>>>()>;

// Health (link_health.hpp): a lost session with a LinkOpener and auto_reconnect tries
// again by its own timer when the next attempt is due, whether or not anything reads;
// reconnect_now() brings that try forward (and makes one without auto_reconnect too).
// While lost, reads and writes fail at once, without waiting on the wire. The timer holds
// the session weakly: it needs the session owned by a shared_ptr, as the openers make it,
// and ends when the session is discarded.
//
// Reads, writes and disconnects come one at a time (the master slot's lock); the session
// does not queue them.
class ModbusClient final : public std::enable_shared_from_this<ModbusClient> {
public:
    // A session over a link already open on `executor`, which runs one handler at a time
    // (a strand): every operation of the session runs there.
    ModbusClient(asio::any_io_executor executor, std::unique_ptr<RegisterLink> link, Endianness endianness,
                 SessionSettings settings = {}, LinkOpener reopen = {});

    ~ModbusClient();

    // One value per tag, in tag order (Float64; Int64 or UInt64 for a 64-bit integer at
    // scale 1); a tag whose request failed, or whose answer was too short for it, reads as
    // not-a-number. Each area is read with its own function; a tag's unit id and word
    // order replace the session's. Values are scaled after decoding. After a time-out the
    // poll's remaining requests are not sent: they would wait as long.
    // Every request and what came of it is logged: the request (TX), then its answer,
    // exception, time-out or error (RX), each with the bytes on the wire.
    Task<ReadOutcome> read(std::vector<ModbusTag> tags);
    // The same read, with the words each value was decoded from.
    Task<ReadOutcome> read_with_words(std::vector<ModbusTag> tags);
    // A coil with function 5; registers with function 16, or 6 for a one-register value
    // when the session writes singly: by its setting, or since the device answered a
    // one-register 16 with Illegal Function (that write is sent once more with 6). Input
    // registers and discrete inputs are refused unsent. The scale is not applied. Timeout
    // ("Write timeout for tag '{}'") or WriteFailed ("Device rejected write ({}) — device
    // may not support writes", the refusal, or the transport's text).
    // `function` 5, 6, 15 or 16 sends the value with that function; none lets the client
    // choose (5 for a coil, 16 for registers, 6 where the device refused 16).
    Task<Outcome<Done>> write(ModbusTag tag, ModbusValue value, std::optional<std::uint8_t> function = std::nullopt);
    // Any other request (functions 7, 8, 11, 12, 17, 20 to 24, 43, or bytes as typed) to
    // `unit` (the session's when none), with the session's retries, logged and counted as
    // a read is. `judge` reads the answer: the text the log shows of it, or why it does
    // not answer the request, which the log, the statistics and the outcome (a Failure)
    // then show as an error.
    // The unit a request goes to when it names none.
    std::uint8_t unit_id() const { return unit_id_; }
    struct Judged {
        bool fits = true;
        std::string text;
    };
    using AnswerJudge = std::function<Judged(const ReplyPdu&)>;
    Task<ClientOutcome<ReplyPdu>> call(std::optional<std::uint8_t> unit, Pdu request, std::string tx_text,
                                       AnswerJudge judge);
    // Shuts the connection down; Protocol with the system's text when that fails.
    Task<Outcome<Done>> disconnect();
    // Ends the request in flight at once and refuses all later ones; from any thread
    // while the session lives. A disconnect() still follows.
    void interrupt();
    // The session's counts at the wire; from any thread while the session lives.
    MasterStats statistics(bool reset);
    // While the connection is lost: the next reconnect attempt is made now, not when its
    // pause runs out. True when that started an attempt, false when one was under way
    // already; the error says why there is nothing to retry. From any thread.
    Task<Result<bool>> reconnect_now();

    // Over Modbus/TCP Security, who the slave's certificate says it is:
    // `"meter-7" (TLSv1.3, SHA-256 AB:CD:...)`; nothing over plain TCP or RTU.
    std::optional<std::string> tls_slave() const;

    // Receives the changes of the connection's state from now on (lost, reconnecting,
    // connected again); set before the first operation.
    void set_state_observer(LinkStateObserver observer);

    // Replaces the traffic queue's sending side; the one held before is released.
    void set_traffic_channel(TrafficSender tx) { traffic_.set_channel(std::move(tx)); }

private:
    // One request's end: the outcome, why it was not answered (none when it was,
    // exceptions being failures), and the RX entry an answer would be logged with.
    struct Asked {
        ClientOutcome<ReplyPdu> outcome;
        std::optional<ReadFailure> failure;
        TrafficLogEntry answer_entry;
    };

    Task<ReadOutcome> read_here(std::vector<ModbusTag> tags, bool with_words);
    Task<Outcome<Done>> write_here(ModbusTag tag, ModbusValue value, std::optional<std::uint8_t> function);
    // Sends one write PDU to `unit` and judges its answer.
    Task<ClientOutcome<Written>> send_write(std::uint8_t unit, Pdu request, std::uint16_t address, std::string tx_text,
                                            std::uint16_t quantity);
    Task<Outcome<Done>> disconnect_here();
    Task<ClientOutcome<ReplyPdu>> call_here(std::optional<std::uint8_t> unit, Pdu request, std::string tx_text,
                                            AnswerJudge judge);
    // One request to `unit` with its retries, each attempt logged and counted: the last
    // one's end, which also counts towards the connection's health. `quantity` is that of
    // registers or bits the request names.
    Task<Asked> ask(std::uint8_t unit, Pdu request, std::string tx_text, std::uint16_t quantity);
    // Logs and counts how one attempt ended; why it failed unless it was answered.
    std::optional<ReadFailure> note_outcome(const ClientOutcome<ReplyPdu>& outcome, const RequestNames& names,
                                            TrafficLogEntry& answer_entry);
    RegisterLink::Deadline request_deadline() const;
    // Runs a read on the session: in place when the caller's thread is the one that runs
    // the strand's loop, else handed over to the strand and back.
    Task<ReadOutcome> read_on_session(Task<ReadOutcome> reading);
    // Counts an outcome towards the connection's health; the link may be lost after it.
    template <typename T>
    void judge(const ClientOutcome<T>& outcome);
    // Starts the reconnect timer for the health's next attempt, unless it runs already.
    void keep_trying();
    // The timer: waits for each try's moment (or a wake-up), then tries, until the link is
    // back, the session is closed, or no try is due.
    static Task<void> retry_by_timer(std::weak_ptr<ModbusClient> weak, std::shared_ptr<asio::steady_timer> wake);
    // One reconnect attempt; a failed one schedules the next.
    Task<void> try_again();
    Task<std::variant<bool, Err>> reconnect_now_here();
    void report(const LinkStateChange& change);

    // Every operation of the session runs here, so a request's answer and its deadline
    // are never handled on two threads at once. It is a strand of the worker that opened
    // the session; an operation started elsewhere is handed over to it.
    asio::any_io_executor executor_;
    // The strand's loop when one thread alone runs it (the worker pool's loops): on that
    // thread the strand orders nothing the thread does not already, so a read started
    // there skips the hand-over (a post onto the strand and one back).
    std::optional<asio::io_context::executor_type> single_thread_loop_;
    std::unique_ptr<RegisterLink> link_;
    Endianness endianness_;
    SessionSettings settings_;
    LinkOpener reopen_;
    bool single_writes_ = false;  // one-register values go with function 6
    std::uint8_t unit_id_ = 0;    // the link's, which every reopened link shares

    // On the strand only.
    LinkHealth health_;
    // A request is on the link. Requests come one at a time, and only while the link is
    // up, so a reconnect attempt (only while it is lost) never finds one.
    bool on_the_wire_ = false;
    bool timer_running_ = false;  // retry_timer_ has not ended
    RunningTask retry_timer_;
    // Cancelled to wake the timer before the try's moment; shared with the timer's task,
    // which outlives a discarded session by a moment.
    std::shared_ptr<asio::steady_timer> retry_wake_;
    LinkStateObserver observer_;
    SessionStats stats_;

    TrafficRecorder traffic_;
};

}  // namespace qv::modbus
