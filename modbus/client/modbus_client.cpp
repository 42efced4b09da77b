/*
 * Runs one Modbus master session: reads, writes and raw calls become requests on one link, and
 * what comes back is decoded into tag values or judged as a confirmation. The work is done in
 * coroutines on the session's executor, where link_, health_ and the counters are used without a
 * lock. ask() carries requests to the wire: it repeats after silence, has note_outcome() count and
 * log each attempt, then lets judge() decide whether the link is lost. A lost link starts a timer
 * coroutine that opens a new one while health_ names a next attempt. No request may be on the wire
 * while link_ is replaced.
 */
#include "modbus/client/modbus_client.hpp"

#include <cassert>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "modbus/client/read_plan.hpp"
#include "modbus/client/traffic_text.hpp"
#include "modbus/codec/request_codec.hpp"
#include "modbus/link/link_answers.hpp"
#include "modbus/tcp/tls_client_session.hpp"
#include "modbus/types/value_codec.hpp"
#include "platform/deadline.hpp"

namespace qv::modbus {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

using Clock = std::chrono::steady_clock;

// Completes when the timer is cancelled: someone asked for the reconnect try now.
Task<bool> woken(std::shared_ptr<asio::steady_timer> wake) {
    (void)co_await wake->async_wait(use_tuple);
    // The wait's result is dropped: a cancelled wait is the expected way for this to end, not an
    // error to pass on.
    co_return true;
}

// What a read request brought: one word per register, or per bit (0 or 1), and the
// traffic text of the answer.
struct Answer {
    std::vector<std::uint16_t> words;
    std::string text;
};

// The list an answer carries; nothing when it does not fit the request (its tags keep
// their not-a-number, the next request goes on).
template <typename T>
std::optional<std::vector<T>> taken(const ReadRequest& r, ClientOutcome<std::vector<T>> outcome) {
    // The list is moved out of the by-value outcome. Only a Failure is logged here; any other
    // outcome without a list gives nothing, silently.
    if (auto* list = std::get_if<std::vector<T>>(&outcome)) return std::move(*list);
    if (const auto* f = std::get_if<Failure>(&outcome))
        spdlog::debug("read {} x{} at {} failed: {}", r.function, r.quantity, r.start, f->text);
    return std::nullopt;
}

// Chooses the decoder by function: bit answers need the requested quantity to be unpacked, while
// register answers are taken as they came, so a short register list still gets through and
// read_here() checks its length.
std::optional<Answer> answer_of(const ReadRequest& r, ClientOutcome<ReplyPdu> reply) {
    if (reads_bits(r.function)) {
        auto bits = taken(r, bits_answer(std::move(reply), r.quantity));
        if (!bits) return std::nullopt;
        return Answer{{bits->begin(), bits->end()}, bit_list_text(*bits)};
    }
    auto words = taken(r, read_answer(std::move(reply)));
    if (!words) return std::nullopt;
    // The text must be made before the next line moves the words out of the list it is built from.
    std::string text = register_list_text(*words);
    return Answer{std::move(*words), std::move(text)};
}

// An exception can sit in two places: as the outcome itself, or inside a reply that was otherwise
// received well. Both are looked at, so callers need not know which form the link used.
std::optional<std::uint8_t> exception_in(const ClientOutcome<ReplyPdu>& outcome) {
    if (const auto* code = std::get_if<ExceptionCode>(&outcome)) return static_cast<std::uint8_t>(*code);
    if (const auto* reply = std::get_if<ReplyPdu>(&outcome))
        if (const auto* code = std::get_if<ExceptionCode>(&reply->reply)) return static_cast<std::uint8_t>(*code);
    return std::nullopt;
}

// The loop under a strand, when its loop was made for one thread (concurrency hint 1).
std::optional<asio::io_context::executor_type> single_thread_loop(const asio::any_io_executor& executor) {
    std::optional<asio::io_context::executor_type> loop;
    // The executor is type-erased, so the strand is looked for in both forms it can have: over
    // another type-erased executor, which must be unwrapped once more, or directly over an
    // io_context. Any other executor leaves the result empty.
    if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
        const asio::any_io_executor inner = strand->get_inner_executor();
        if (const auto* io = inner.target<asio::io_context::executor_type>()) loop = *io;
    } else if (const auto* direct = executor.target<asio::strand<asio::io_context::executor_type>>()) {
        loop = direct->get_inner_executor();
    }
    // A loop with another hint may be run by several threads; being on one of them would not mean
    // that nothing else runs, so it is not offered for the shortcut in read_on_session().
    if (loop && asio::use_service<asio::detail::scheduler>(loop->context()).concurrency_hint() != 1) loop.reset();
    return loop;
}

}  // namespace

// The link must not be null, since its unit id is read here. The initialisers read the members and
// not the parameters, which have been moved from by then. Without an opener, health_ is told that
// reconnecting is not possible.
ModbusClient::ModbusClient(asio::any_io_executor executor, std::unique_ptr<RegisterLink> link,
                           Endianness endianness, SessionSettings settings, LinkOpener reopen)
    : executor_(std::move(executor)),
      single_thread_loop_(single_thread_loop(executor_)),
      link_(std::move(link)),
      endianness_(endianness),
      settings_(std::move(settings)),
      reopen_(std::move(reopen)),
      single_writes_(settings_.write_function == WriteFunction::Single),
      unit_id_(link_->unit_id()),
      health_(settings_, static_cast<bool>(reopen_)) {}

// A session is discarded between operations (the client slot's lock is held by whoever
// discards it), so nothing of it is pending; the traffic queue closes with its last sender.
ModbusClient::~ModbusClient() = default;

// Tells by the link's dynamic type whether the session runs over TLS; a link of any other type
// gives nothing.
std::optional<std::string> ModbusClient::tls_slave() const {
    const auto* secure = dynamic_cast<const TlsClientSession*>(link_.get());
    if (!secure) return std::nullopt;
    const auto& who = secure->slave();
    return fmt::format("\"{}\" ({}, SHA-256 {})", who.common_name, who.protocol, who.fingerprint);
}

void ModbusClient::set_state_observer(LinkStateObserver observer) { observer_ = std::move(observer); }

void ModbusClient::report(const LinkStateChange& change) {
    if (observer_) observer_(change);
}

// Returns before anything has been closed: the work is posted, so it runs on the session's
// executor and may come between the steps of a request that is waiting there.
void ModbusClient::interrupt() {
    // Keeps the session alive until the handler has run when it is shared (the client slot).
    asio::post(executor_, [self = weak_from_this().lock(), this] {
        // Read before close() changes the state: a link that was not up is not closed again.
        const bool open = health_.up();
        health_.close();
        // A reconnect attempt under way is cancelled; one waiting for its moment, dropped.
        retry_timer_.stop();
        // Closing the socket ends the wait of the request in flight with an error.
        if (open) (void)link_->close();
    });
}

// Counted from the moment of the call. ask() calls it for each attempt, so with a timeout of 1000
// ms and 2 retries a silent device can hold a request for about 3 seconds.
RegisterLink::Deadline ModbusClient::request_deadline() const { return Clock::now() + settings_.timeout; }

// Sorts an outcome into the three endings health_ knows. An exception or a malformed answer counts
// as Answered, because only silence and a failure marked link_down speak against the link.
template <typename T>
void ModbusClient::judge(const ClientOutcome<T>& outcome) {
    using Ending = LinkHealth::Ending;
    const auto* f = std::get_if<Failure>(&outcome);
    const Ending ending = std::holds_alternative<TimedOut>(outcome) ? Ending::TimedOut
                          : f && f->link_down                      ? Ending::LinkDown
                                                                   : Ending::Answered;
    // Gives a change only when this ending makes the link count as lost; a single timeout need not
    // do so. Then the link is closed before the observer hears of it, and the timer starts if
    // health_ plans another attempt.
    auto lost = health_.ended(ending, f ? std::string_view(f->text) : std::string_view(), Clock::now());
    if (!lost) return;
    (void)link_->close();
    report(*lost);
    if (health_.next_attempt()) keep_trying();
}

// Starts the reconnect timer unless one is running, so repeated calls from judge() and
// reconnect_now_here() lead to a single retry coroutine.
void ModbusClient::keep_trying() {
    if (timer_running_) return;
    auto self = weak_from_this();
    // The coroutine finds the session through a weak pointer. A session not held by a shared_ptr
    // has none, so it would end at its first lock; the warning says why no attempt follows.
    if (self.expired()) {
        spdlog::warn("master session not owned by a shared_ptr: no reconnect timer");
        return;
    }
    // Set to expire at the end of time, so in practice its wait ends only by cancel(). It is made
    // once and kept for later timers.
    if (!retry_wake_) retry_wake_ = std::make_shared<asio::steady_timer>(executor_, Clock::time_point::max());
    timer_running_ = true;
    retry_timer_ = spawn_stoppable(executor_, retry_by_timer(std::move(self), retry_wake_));
}

// Repeats wait and attempt until health_ names no next moment, the session is gone or a stop is
// requested. It is given weak and wake by value, so both outlast the session if that is discarded
// during the wait.
Task<void> ModbusClient::retry_by_timer(std::weak_ptr<ModbusClient> weak, std::shared_ptr<asio::steady_timer> wake) {
    for (;;) {
        // Only weakly held while it waits: a session discarded meanwhile is not kept.
        Clock::time_point due;
        {
            // The inner scope releases this strong reference before the wait begins; only the due
            // time is carried out of it.
            auto self = weak.lock();
            if (!self) co_return;
            const auto next = self->health_.next_attempt();
            // After a success or a close there is nothing left to wait for. Clearing the flag lets
            // keep_trying() start a new timer when the link is lost again.
            if (!next) {
                self->timer_running_ = false;
                co_return;
            }
            due = *next;
        }
        auto wake_up = woken(wake);
        // Ends at the due moment or at a wake-up, whichever comes first. Which of the two it was
        // does not matter, as try_again() asks health_ whether an attempt may start.
        auto pause = before(due, std::move(wake_up));
        (void)co_await std::move(pause);
        // Stopped by a disconnect or by the session's end: nothing more is tried.
        const bool stopped = co_await stop_requested();
        if (stopped) co_return;
        // The session may have been discarded during the wait, so it is looked up again. This
        // reference is held until the attempt is over, since try_again() uses the members after
        // its own wait.
        auto self = weak.lock();
        if (!self) co_return;
        auto trying = self->try_again();
        co_await std::move(trying);
    }
}

// Makes one reconnect attempt and tells the observer of its start and its end. Nothing happens
// when health_ allows no start.
Task<void> ModbusClient::try_again() {
    auto started = health_.attempt_started();
    if (!started) co_return;
    // The link is about to be replaced, and a request still waiting on the old one would be left
    // with a destroyed object.
    assert(!on_the_wire_);
    report(*started);
    auto opening = reopen_();
    auto opened = co_await std::move(opening);
    // The session may have been closed while the opening was awaited. A link that opened all the
    // same is closed here and never installed, so a disconnect is not undone by a late success.
    if (health_.closed()) {
        if (opened) (void)(*opened)->close();
        co_return;
    }
    if (!opened) {
        // Only this attempt ends; the loop in retry_by_timer() then asks health_ when the next one
        // is due.
        report(health_.attempt_failed(opened.error(), Clock::now()));
        co_return;
    }
    // The assignment destroys the old link, so from here on requests go to the new one.
    link_ = std::move(opened).value();
    report(health_.attempt_succeeded());
    stats_.reconnected();
}

Task<Result<bool>> ModbusClient::reconnect_now() {
    // Asio hands a coroutine's value back only when its type has a default.
    std::variant<bool, Err> asked = co_await asio::co_spawn(executor_, reconnect_now_here(), asio::use_awaitable);
    if (auto* e = std::get_if<Err>(&asked)) co_return std::move(*e);
    co_return std::get<bool>(asked);
}

// Has three results: an error when health_ refuses the request, false when there is nothing to
// retry, and true once an attempt has been brought forward.
Task<std::variant<bool, Err>> ModbusClient::reconnect_now_here() {
    auto due = health_.retry_now(Clock::now());
    if (!due) co_return Err{due.error()};
    if (!*due) co_return false;
    // Does nothing when a timer already runs; that one is woken by the cancel below instead.
    keep_trying();
    // Wakes a timer waiting for a later moment; a timer just started finds the moment past.
    if (retry_wake_) retry_wake_->cancel();
    co_return true;
}

MasterStats ModbusClient::statistics(bool reset) { return stats_.snapshot(reset); }

// Counts and logs how one attempt ended. A plain answer returns nothing and hands its entry to the
// caller through answer_entry, still unlogged; every other ending is logged here and returned as a
// failure. A caller must therefore send the entry only after a plain answer, or the attempt would
// appear twice.
std::optional<ReadFailure> ModbusClient::note_outcome(const ClientOutcome<ReplyPdu>& outcome, const RequestNames& names,
                                                     TrafficLogEntry& answer_entry) {
    TrafficLogEntry rx = reply_entry(*link_, names);
    ReadFailure failure;
    // An exception is an answer too: the device responded, so its answer time and code are
    // counted, although the request has failed.
    if (std::holds_alternative<ReplyPdu>(outcome) || std::holds_alternative<ExceptionCode>(outcome)) {
        const auto code = exception_in(outcome);
        if (const auto took = answer_time(link_->last_exchange())) {
            stats_.answered(*took, code);
            // Negative times are raised to 0 before the cast, as -1 would turn into a huge
            // unsigned number.
            rx.response_us = static_cast<std::uint64_t>(std::max<std::int64_t>(took->count(), 0));
        }
        if (!code) {
            rx.outcome = TrafficOutcome::Answer;
            answer_entry = std::move(rx);  // the caller logs it with what the answer says
            return std::nullopt;
        }
        failure.kind = FailureKind::Exception;
        failure.code = *code;
        mark_failed(rx, TrafficOutcome::Exception, exception_text(*code), names.quantity);
    } else if (std::holds_alternative<TimedOut>(outcome)) {
        stats_.timed_out();
        failure.kind = FailureKind::Timeout;
        mark_failed(rx, TrafficOutcome::Timeout, fmt::format("No answer within {} ms", settings_.timeout.count()),
                    names.quantity);
    } else {
        // A request cut short by a disconnect is no fault of the device.
        const bool closing = health_.closed();
        if (!closing) stats_.failed();
        const Failure& f = std::get<Failure>(outcome);
        // A disconnect outranks what the link reported: closing the socket also looks like a lost
        // link, but is named Refused. Otherwise link_down tells Lost from Malformed.
        failure.kind = closing ? FailureKind::Refused : f.link_down ? FailureKind::Lost : FailureKind::Malformed;
        mark_failed(rx, TrafficOutcome::Error, closing ? std::string("Cancelled by disconnect") : f.text, names.quantity);
    }
    // The failure is filled from the entry, so this must come before the entry is moved into the
    // traffic queue.
    failure.function = rx.function_code;
    failure.address = rx.address;
    failure.count = names.quantity;
    failure.unit_id = rx.unit_id;
    failure.text = rx.text;
    traffic_.send(std::move(rx));
    return failure;
}

Task<ReadOutcome> ModbusClient::read(std::vector<ModbusTag> tags) {
    if (tags.empty()) co_return ReadOutcome{};
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto reading = read_on_session(read_here(std::move(tags), false));
    co_return co_await std::move(reading);
}

Task<ReadOutcome> ModbusClient::read_with_words(std::vector<ModbusTag> tags) {
    if (tags.empty()) co_return ReadOutcome{};
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto reading = read_on_session(read_here(std::move(tags), true));
    co_return co_await std::move(reading);
}

// When the caller already runs on the loop's only thread, nothing else of the session can run at
// the same moment, so the reading is awaited in place and the cost of a spawn is saved. Otherwise
// it is spawned on the session's executor.
Task<ReadOutcome> ModbusClient::read_on_session(Task<ReadOutcome> reading) {
    if (single_thread_loop_ && single_thread_loop_->running_in_this_thread()) co_return co_await std::move(reading);
    co_return co_await asio::co_spawn(executor_, std::move(reading), asio::use_awaitable);
}

// Sends one request and repeats it after silence, up to the configured number of retries. The
// request must hold at least its function byte. What returns is the outcome of the last attempt,
// its failure if there was one, and for a plain answer the entry the caller still has to complete
// and send.
Task<ModbusClient::Asked> ModbusClient::ask(std::uint8_t unit, Pdu request, std::string tx_text,
                                            std::uint16_t quantity) {
    // Functions 7, 11, 12 and 17 name no address.
    const std::uint16_t address = request.size() >= 3 ? static_cast<std::uint16_t>((request[1] << 8) | request[2]) : 0;
    const RequestNames names{request[0], address, unit, quantity};
    Asked asked{TimedOut{}, {}, {}};
    assert(!on_the_wire_);
    // The count includes the first try, so retries = 2 allows three attempts. The closed check
    // keeps a disconnect made during a wait from being followed by another send.
    for (unsigned attempt = 0; attempt <= settings_.retries && !health_.closed(); ++attempt) {
        stats_.sent(attempt > 0);
        auto asking = link_->transact(unit, request, request_deadline());
        // Set for as long as the link is awaited; the asserts in try_again() and disconnect_here()
        // rely on it to show that no request is pending.
        on_the_wire_ = true;
        asked.outcome = co_await std::move(asking);
        on_the_wire_ = false;
        // Logged once its bytes are known (the link stamps the header), dated when they left.
        traffic_.send(request_entry(*link_, names, tx_text));
        // Overwritten by each attempt: a timeout followed by an answer leaves no failure, though
        // both stay in the counters and the traffic.
        asked.failure = note_outcome(asked.outcome, names, asked.answer_entry);
        // Only silence is repeated. An exception or a broken link would not get better by asking
        // again at once.
        if (!std::holds_alternative<TimedOut>(asked.outcome)) break;
    }
    // Judged once per request, after the last retry, so an attempt that a retry made good does not
    // count against the link.
    judge(asked.outcome);
    co_return asked;
}

Task<ReadOutcome> ModbusClient::read_here(std::vector<ModbusTag> tags, bool with_words) {
    // Each tag starts as not-a-number and is overwritten only when its own registers arrived, so
    // the paths that break off or skip a request need no cleanup.
    ReadOutcome read{std::vector<ModbusValue>(tags.size(), ModbusValue{not_a_number}), std::nullopt, {}};
    std::vector<ModbusValue>& values = read.values;
    if (with_words) read.words.resize(tags.size());
    // Nothing is sent on an unusable session. The failure carries no address, since no request was
    // made, and tells a closed session (Refused) from a lost link (Lost).
    if (auto unusable = health_.why_unusable()) {
        read.failure = ReadFailure{health_.closed() ? FailureKind::Refused : FailureKind::Lost, 0, 0, 0, 0, 0, std::move(*unusable)};
        co_return read;
    }
    std::optional<ReadFailure>& first_failure = read.failure;

    for (const ReadRequest& r : plan_reads(tags, {link_->unit_id(), endianness_})) {
        // The request before this one may have lost the link in judge(), or the session may have
        // been closed meanwhile.
        if (!health_.up()) break;
        auto asking = ask(r.unit_id, read_request_pdu(r.function, r.start, r.quantity), read_request_text(r.quantity),
                          r.quantity);
        Asked asked = co_await std::move(asking);
        const bool failed = asked.failure.has_value();
        if (failed && !first_failure) first_failure = std::move(asked.failure);
        // Every other request of this poll would wait as long for the same silent device.
        if (std::holds_alternative<TimedOut>(asked.outcome)) break;
        // An exception concerns this block of addresses only, so the remaining requests are still
        // sent.
        if (failed) continue;
        auto answer = answer_of(r, std::move(asked.outcome));
        if (!answer) {
            if (!first_failure)
                first_failure = ReadFailure{FailureKind::Malformed,
                                            0,
                                            r.function,
                                            r.start,
                                            r.quantity,
                                            r.unit_id,
                                            "Answer does not fit the request: " +
                                                request_summary(r.function, r.start, r.quantity)};
            continue;
        }
        read.answered = true;
        const std::vector<std::uint16_t>& words = answer->words;
        asked.answer_entry.data = std::move(answer->text);
        asked.answer_entry.length = static_cast<std::uint16_t>(words.size());
        // What came is still used for the tags it covers; the rest is a named failure.
        if (words.size() < r.quantity) {
            std::string text = short_answer_text(r.function, words.size(), r.quantity);
            stats_.failed();
            asked.answer_entry.outcome = TrafficOutcome::Error;
            asked.answer_entry.text = text + ": " + request_summary(r.function, r.start, r.quantity);
            if (!first_failure)
                first_failure =
                    ReadFailure{FailureKind::Malformed, 0, r.function, r.start, r.quantity, r.unit_id, std::move(text)};
        }
        traffic_.send(std::move(asked.answer_entry));
        // Each value is matched to its tag by offset within the request's answer; a
        // bit-area tag is one bit whatever its type.
        const bool bits = reads_bits(r.function);
        // With r.start = 100, a Float32 tag at address 104 has at = 4 and n = 2, so it needs six
        // words. If only five came it is skipped and keeps its not-a-number, while a Uint16 at 104
        // needs five and is decoded.
        for (std::size_t i = r.first_tag; i < r.first_tag + r.tag_count; ++i) {
            const ModbusTag& tag = tags[i];
            const RegisterType type = bits ? RegisterType::Bool : tag.type;
            const std::size_t at = tag.address - r.start;
            const std::size_t n = register_count(type);
            if (words.size() < at + n) continue;  // a short answer: this tag has no value
            const auto own = std::span(words).subspan(at, n);
            values[i] = decode_value(own, type, r.endianness, tag.scale);
            // Kept as received, before byte order and scale are applied, so the words can be shown
            // beside the decoded value.
            if (with_words) read.words[i].assign(own.begin(), own.end());
        }
    }
    co_return read;
}

Task<Outcome<Done>> ModbusClient::write(ModbusTag tag, ModbusValue value, std::optional<std::uint8_t> function) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto writing = write_here(std::move(tag), value, function);
    co_return co_await asio::co_spawn(executor_, std::move(writing), asio::use_awaitable);
}

// Sends one write and checks that the answer confirms it. The request is passed to ask() as a
// copy, because its bytes are needed again for the comparison.
Task<ClientOutcome<Written>> ModbusClient::send_write(std::uint8_t unit, Pdu request, std::uint16_t address,
                                                      std::string tx_text, std::uint16_t quantity) {
    const std::uint8_t function = request[0];
    auto sending = ask(unit, request, std::move(tx_text), quantity);
    Asked asked = co_await std::move(sending);
    // What failed has its RX entry already; an answer gets one once it is judged, so no
    // request is left in the traffic without an outcome.
    ClientOutcome<ReplyPdu> reply = std::move(asked.outcome);
    // Tells whether the entry is still waiting to be logged; entries of failed attempts were sent
    // by note_outcome(). It must be worked out before reply is moved into the check below.
    const bool answered = std::holds_alternative<ReplyPdu>(reply) && asked.answer_entry.outcome == TrafficOutcome::Answer;
    ClientOutcome<Written> written = TimedOut{};
    // The answer to this function repeats only the address and the number of registers, not the
    // values. The count is read back from the request, high byte first: bytes 0x00 0x02 give 2.
    if (function == fc::write_multiple_registers) {
        const std::size_t count = (request[3] << 8) | request[4];
        written = write_answer(std::move(reply), address, count);
    } else {
        written = echo_answer(std::move(reply), request);
    }
    if (answered) {
        const auto* failure = std::get_if<Failure>(&written);
        asked.answer_entry.data = failure ? failure->text : std::string("confirmed");
        asked.answer_entry.length = quantity;
        if (failure) {
            asked.answer_entry.outcome = TrafficOutcome::Error;
            asked.answer_entry.text = failure->text + ": " + request_summary(function, address, quantity);
        }
        traffic_.send(std::move(asked.answer_entry));
    }
    co_return written;
}

// Refuses what cannot be written before anything is sent, then picks the function from the tag's
// area, the caller's choice and what the device has refused so far.
Task<Outcome<Done>> ModbusClient::write_here(ModbusTag tag, ModbusValue value, std::optional<std::uint8_t> function) {
    if (auto unusable = health_.why_unusable()) co_return MasterError::write_failed(*unusable);
    const std::uint8_t area = read_function(tag.register_area);
    if (area == fc::read_input_registers || area == fc::read_discrete_inputs)
        co_return MasterError::write_failed(
            fmt::format("Tag '{}' is in the {}, which are read-only: nothing was sent", tag.name,
                        area == fc::read_input_registers ? "input registers" : "discrete inputs"));

    const std::uint16_t offset = tag.address;
    // The tag's own unit id wins over that of the link, just as its own endianness wins over the
    // session's below.
    const std::uint8_t unit = tag.unit_id.value_or(link_->unit_id());
    ClientOutcome<Written> outcome = TimedOut{};
    // The request a refusal answered, for its text.
    std::uint8_t last_function = fc::write_single_coil;
    std::uint16_t last_quantity = 1;
    if (area == fc::read_coils) {
        // Coils know only on and off: 0 is off and every other number is on.
        const bool on = to_number(value) != 0;
        // The single-coil write has a 16-bit value field with 0xFF00 for on and 0x0000 for off;
        // this word is made for the traffic text.
        const std::uint16_t word = on ? 0xFF00 : 0x0000;
        const bool bits[] = {on};
        if (function == fc::write_multiple_coils) last_function = fc::write_multiple_coils;
        auto writing = function == fc::write_multiple_coils
                           ? send_write(unit, write_multiple_coils_pdu(offset, bits), offset, register_list_text(std::span(&word, 1)), 1)
                           : send_write(unit, write_single_coil_pdu(offset, on), offset, register_list_text(std::span(&word, 1)), 1);
        outcome = co_await std::move(writing);
    } else if (function) {
        // The function the user chose, and no other: a refusal is the answer.
        const std::vector<std::uint16_t> words =
            value_to_words(tag.type, tag.endianness.value_or(endianness_), value);
        const auto count = static_cast<std::uint16_t>(words.size());
        last_function = *function == fc::write_single_register ? fc::write_single_register : fc::write_multiple_registers;
        last_quantity = *function == fc::write_single_register ? 1 : count;
        auto writing = *function == fc::write_single_register
                           ? send_write(unit, write_single_register_pdu(offset, words[0]), offset, register_list_text(words), 1)
                           : send_write(unit, write_multiple_registers_pdu(offset, words), offset, register_list_text(words), count);
        outcome = co_await std::move(writing);
    } else {
        const std::vector<std::uint16_t> words =
            value_to_words(tag.type, tag.endianness.value_or(endianness_), value);
        const auto count = static_cast<std::uint16_t>(words.size());
        const bool single = words.size() == 1;
        // Skipped only for a one-word value on a session that writes with function 6. A Float32
        // takes two words and so goes out with function 16 whatever the setting.
        if (!(single && single_writes_)) {
            last_function = fc::write_multiple_registers;
            last_quantity = count;
            auto writing = send_write(unit, write_multiple_registers_pdu(offset, words), offset, register_list_text(words), count);
            outcome = co_await std::move(writing);
        }
        // A device that knows no function 16 gets its one-register values with 6, now and
        // from then on.
        const auto* code = std::get_if<ExceptionCode>(&outcome);
        // Only Illegal Function counts as a refusal of function 16. Other exceptions, such as one
        // for the address, would meet function 6 as well and are returned as they are.
        const bool refused_16 = !single_writes_ && code && *code == ExceptionCode::IllegalFunction;
        if (single && (single_writes_ || refused_16)) {
            if (refused_16) {
                spdlog::info("device refused function 16; one-register writes use function 6 from now on");
                single_writes_ = true;
            }
            // Updated before the second request, so an error text names function 6, the one
            // refused last, and not the earlier attempt with 16.
            last_function = fc::write_single_register;
            last_quantity = 1;
            auto writing = send_write(unit, write_single_register_pdu(offset, words[0]), offset, register_list_text(words), 1);
            outcome = co_await std::move(writing);
        }
    }

    if (std::holds_alternative<Written>(outcome)) co_return Done{};
    if (const auto* code = std::get_if<ExceptionCode>(&outcome)) {
        // Only Illegal Function says the device may know no writes at all.
        const auto n = static_cast<std::uint8_t>(*code);
        co_return MasterError::write_failed(fmt::format("{}: {}, unit {}{}", exception_text(n),
                                                        request_summary(last_function, offset, last_quantity), unit,
                                                        n == 1 ? " — device may not support writes" : ""));
    }
    // Silence has its own error kind, so callers can tell it from a refusal. What remains after
    // this check can only be a Failure.
    if (std::holds_alternative<TimedOut>(outcome))
        co_return MasterError::timeout(fmt::format("Write timeout for tag '{}'", tag.name));
    co_return MasterError::write_failed(std::get<Failure>(outcome).text);
}

Task<ClientOutcome<ReplyPdu>> ModbusClient::call(std::optional<std::uint8_t> unit, Pdu request, std::string tx_text,
                                                 AnswerJudge judge) {
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto calling = call_here(unit, std::move(request), std::move(tx_text), std::move(judge));
    co_return co_await asio::co_spawn(executor_, std::move(calling), asio::use_awaitable);
}

// Sends a ready-made request and leaves it to the given judge whether the reply fits. The quantity
// is passed as 0, because this method does not know what the request asks for.
Task<ClientOutcome<ReplyPdu>> ModbusClient::call_here(std::optional<std::uint8_t> unit, Pdu request,
                                                      std::string tx_text, AnswerJudge judge) {
    if (auto unusable = health_.why_unusable()) co_return Failure{std::move(*unusable)};
    auto asking = ask(unit.value_or(link_->unit_id()), request, std::move(tx_text), 0);
    Asked asked = co_await std::move(asking);
    auto* reply = std::get_if<ReplyPdu>(&asked.outcome);
    // An exception wrapped in a reply is handed out as a plain code, so the caller has one form to
    // check.
    if (reply)
        if (const auto* code = std::get_if<ExceptionCode>(&reply->reply)) co_return *code;
    // What failed is logged already and goes back unchanged; the judge sees only plain answers.
    if (!reply || asked.answer_entry.outcome != TrafficOutcome::Answer) co_return std::move(asked.outcome);
    Judged judged = judge(*reply);
    asked.answer_entry.data = judged.text;
    // An answer that came but does not fit is counted as failed and logged as an error, and the
    // caller gets a Failure with the judge's text instead of the reply.
    if (!judged.fits) {
        stats_.failed();
        asked.answer_entry.outcome = TrafficOutcome::Error;
        asked.answer_entry.text = judged.text;
        traffic_.send(std::move(asked.answer_entry));
        co_return Failure{std::move(judged.text)};
    }
    traffic_.send(std::move(asked.answer_entry));
    co_return std::move(asked.outcome);
}

Task<Outcome<Done>> ModbusClient::disconnect() {
    co_return co_await asio::co_spawn(executor_, disconnect_here(), asio::use_awaitable);
}

// Must not run while a request is pending; interrupt() is the way to end one that is. The session
// is marked closed first, so no later step starts a new attempt.
Task<Outcome<Done>> ModbusClient::disconnect_here() {
    assert(!on_the_wire_);
    const bool open = health_.up();
    health_.close();
    // A link that was not up has nothing to close and counts as closed without error.
    auto closed = open ? link_->close() : Result<void>{};
    // A reconnect attempt under way ends at once (its wait for the device is cancelled),
    // and none comes after this.
    auto stopping = retry_timer_.stop_and_wait();
    // Waits until the retry coroutine has really ended, so it no longer uses the session when this
    // returns. A close error is reported only after that, so it cannot leave the coroutine
    // running.
    co_await std::move(stopping);
    if (!closed) co_return MasterError::protocol(closed.error());
    co_return Done{};
}

}  // namespace qv::modbus
