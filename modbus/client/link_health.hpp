#pragma once
// The health of a master session's connection as a value: how each request ended goes
// in, with the moment it ended; whether the connection is up, lost or being opened again,
// what to report, and when the next reconnect attempt is due come out. No clock and no
// I/O: the session passes the time and acts on what comes out (closes the link, starts
// its timer, reports the change).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "modbus/types/records.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

enum class LinkState { Connecting, Connected, Lost, Reconnecting, Disconnected };

// "connecting", "connected", "lost", "reconnecting", "disconnected".
const char* to_text(LinkState s);

struct LinkStateChange {
    LinkState state = LinkState::Connected;
    std::string detail;
    std::uint64_t retry_in_ms = 0;  // Lost with a reconnect pending: when it is tried; else 0

    bool operator==(const LinkStateChange&) const = default;
};

// Called on the session's strand, in the order the changes happen.
using LinkStateObserver = std::function<void(const LinkStateChange&)>;

struct SessionSettings {
    std::chrono::milliseconds timeout{5000};
    unsigned retries = 0;
    bool auto_reconnect = true;
    unsigned lost_after_timeouts = 3;
    WriteFunction write_function = WriteFunction::Multiple;
    std::chrono::seconds reconnect_max{10};  // the back-off grows up to this pause
    std::string peer;  // "ip:port" or the port's name, for the texts

    static SessionSettings from(const ModbusConfig& c);
    static SessionSettings from(const SessionOptions& o, std::string peer);
};

// The pause before reconnect attempt n (1-based): 1, 2, 4, 8 ... seconds, at most `longest`.
std::chrono::seconds reconnect_delay(unsigned attempt, std::chrono::seconds longest);

// An answer, an exception or a bad frame leave the connection as it is; a transport
// failure, or settings.lost_after_timeouts time-outs in a row, make it lost. A lost
// connection that can be opened again, with auto_reconnect, has its next attempt due
// reconnect_delay(attempt) after the loss or the last failed attempt; retry_now() makes
// one due at once (also without auto_reconnect). Closing ends it all: nothing is due
// after it.
class LinkHealth {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    enum class State { Up, Lost, Reconnecting, Closed };
    // How a request ended, as far as the connection is concerned.
    enum class Ending { Answered, TimedOut, LinkDown };

    LinkHealth(const SessionSettings& settings, bool can_reopen);

    // Counts a request's end at `now`; the change to report when it made the connection
    // lost (the session then closes its link). `why` is the transport's text for LinkDown.
    std::optional<LinkStateChange> ended(Ending ending, std::string_view why, TimePoint now);
    // A reconnect attempt starts: Reconnecting to report, or nothing when the connection
    // is not lost (it is up, closed, or an attempt is under way).
    std::optional<LinkStateChange> attempt_started();
    // How the attempt under way ended at `now`: Connected again, or Lost with the next
    // attempt's time (none without auto_reconnect).
    LinkStateChange attempt_failed(std::string_view error, TimePoint now);
    LinkStateChange attempt_succeeded();
    // Brings the next attempt forward to `now`: true when one is due now, false when one
    // is under way; the error says why there is nothing to retry.
    Result<bool> retry_now(TimePoint now);
    // Interrupted or disconnected: nothing more is sent or tried.
    void close() { state_ = State::Closed; next_attempt_.reset(); }

    State state() const { return state_; }
    bool up() const { return state_ == State::Up; }
    bool closed() const { return state_ == State::Closed; }
    // When the next reconnect attempt is due; empty when none is.
    std::optional<TimePoint> next_attempt() const { return next_attempt_; }
    // Nothing while the link is up; else why no request can be sent (the same text until
    // the connection is back: the page logs each new one).
    std::optional<std::string> why_unusable() const;

private:
    // The Lost change with the next attempt `attempt` scheduled from `now` when there is one.
    LinkStateChange schedule(std::string detail, unsigned attempt, TimePoint now);

    unsigned lost_after_timeouts_;
    bool auto_reconnect_;
    bool can_reopen_;
    std::chrono::seconds reconnect_max_;
    std::string peer_;

    State state_ = State::Up;
    std::string lost_;  // why the connection was lost, while it is
    unsigned timeouts_in_a_row_ = 0;
    unsigned attempts_ = 0;  // reconnect attempts since the loss
    std::optional<TimePoint> next_attempt_;
};

}  // namespace qv::modbus
