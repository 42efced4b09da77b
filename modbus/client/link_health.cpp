/*
 * Keeps a connection's state and turns each event into a new state plus the change to report. A
 * loss in ended() moves Up to Lost; attempt_started() moves Lost to Reconnecting, from which
 * attempt_failed() leads back to Lost and attempt_succeeded() to Up. The cause of the loss and the
 * attempt count outlive failed attempts, so refusal texts stay the same while the pauses grow.
 */
#include "modbus/client/link_health.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qv::modbus {

const char* to_text(LinkState s) {
    switch (s) {
        case LinkState::Connecting: return "connecting";
        case LinkState::Connected: return "connected";
        case LinkState::Lost: return "lost";
        case LinkState::Reconnecting: return "reconnecting";
        case LinkState::Disconnected: return "disconnected";
    }
    return "disconnected";
}

SessionSettings SessionSettings::from(const ModbusConfig& c) {
    // Filled by position, so the order must follow the fields of SessionSettings: retries and
    // lost_after_timeouts are both unsigned, and swapping them would still compile.
    return {std::chrono::milliseconds(c.timeout_ms), c.retries, c.auto_reconnect, c.lost_after_timeouts,
            c.write_function, std::chrono::seconds(c.reconnect_max_s), c.ip + ":" + std::to_string(c.port)};
}

SessionSettings SessionSettings::from(const SessionOptions& o, std::string peer) {
    return {std::chrono::milliseconds(o.timeout_ms), o.retries, o.auto_reconnect, o.lost_after_timeouts,
            o.write_function, std::chrono::seconds(o.reconnect_max_s), std::move(peer)};
}

std::chrono::seconds reconnect_delay(unsigned attempt, std::chrono::seconds longest) {
    // 2^9 s passes the largest setting (300 s): no more doublings are needed.
    const unsigned doublings = std::min(attempt == 0 ? 0u : attempt - 1, 9u);
    // Attempt 4 gives 2^3 = 8 s; attempt 5 gives 16 s, cut to 10 s when longest is 10. A longest
    // of 0 counts as 1 s, so the pause is never zero.
    return std::min(std::chrono::seconds(1u << doublings), std::max(longest, std::chrono::seconds(1)));
}

LinkHealth::LinkHealth(const SessionSettings& settings, bool can_reopen)
    : lost_after_timeouts_(settings.lost_after_timeouts),
      auto_reconnect_(settings.auto_reconnect),
      can_reopen_(can_reopen),
      reconnect_max_(settings.reconnect_max),
      peer_(settings.peer) {}

std::optional<LinkStateChange> LinkHealth::ended(Ending ending, std::string_view why, TimePoint now) {
    // Requests that end after the loss must not replace its cause or restart the back-off.
    if (state_ != State::Up) return std::nullopt;
    if (ending == Ending::Answered) {
        timeouts_in_a_row_ = 0;
        return std::nullopt;
    }
    // Only a time-out reaches the increment. With a limit of 3 the first two return here and the
    // third falls through; LinkDown falls through at once.
    if (ending == Ending::TimedOut && ++timeouts_in_a_row_ < lost_after_timeouts_) return std::nullopt;
    lost_ = ending == Ending::TimedOut ? fmt::format("no answer to {} requests in a row", timeouts_in_a_row_)
                                       : std::string(why);
    state_ = State::Lost;
    timeouts_in_a_row_ = 0;
    attempts_ = 0;
    if (!(auto_reconnect_ && can_reopen_)) {
        next_attempt_.reset();
        return LinkStateChange{LinkState::Lost, fmt::format("Connection lost: {}", lost_), 0};
    }
    return schedule(fmt::format("Connection lost: {}", lost_), 1, now);
}

std::optional<LinkStateChange> LinkHealth::attempt_started() {
    if (state_ != State::Lost) return std::nullopt;
    state_ = State::Reconnecting;
    ++attempts_;
    return LinkStateChange{LinkState::Reconnecting, fmt::format("Reconnecting to {} (attempt {})", peer_, attempts_), 0};
}

// Must follow attempt_started(), whose count sets the next pause: after attempt 3 fails, attempt 4
// is due in 8 s.
LinkStateChange LinkHealth::attempt_failed(std::string_view error, TimePoint now) {
    state_ = State::Lost;
    const std::string detail = fmt::format("Reconnect attempt {} failed: {}", attempts_, error);
    if (!auto_reconnect_) {
        next_attempt_.reset();
        return LinkStateChange{LinkState::Lost, detail, 0};
    }
    return schedule(detail, attempts_ + 1, now);
}

LinkStateChange LinkHealth::attempt_succeeded() {
    state_ = State::Up;
    // attempts_ is kept for the text below; the next loss resets it.
    lost_.clear();
    next_attempt_.reset();
    return LinkStateChange{LinkState::Connected, fmt::format("Reconnected to {} (attempt {})", peer_, attempts_), 0};
}

Result<bool> LinkHealth::retry_now(TimePoint now) {
    if (state_ == State::Closed) return Err{"Disconnected"};
    if (state_ == State::Up) return Err{"The connection is not lost: there is nothing to retry"};
    if (!can_reopen_) return Err{"This connection cannot be opened again"};
    if (state_ == State::Reconnecting) return false;
    // Only the due time moves: the state stays Lost until attempt_started(), and the attempt count
    // goes on.
    next_attempt_ = now;
    return true;
}

std::optional<std::string> LinkHealth::why_unusable() const {
    switch (state_) {
        case State::Up: return std::nullopt;
        case State::Closed: return std::string("Disconnected");
        case State::Lost:
        case State::Reconnecting: break;
    }
    return fmt::format("Connection lost: {}", lost_);
}

LinkStateChange LinkHealth::schedule(std::string detail, unsigned attempt, TimePoint now) {
    const auto delay = reconnect_delay(attempt, reconnect_max_);
    // The time, the text and retry_in_ms share one delay: 4 s reads "retrying in 4 s" and 4000.
    next_attempt_ = now + delay;
    return LinkStateChange{LinkState::Lost, fmt::format("{}; retrying in {} s", detail, delay.count()),
                           static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count())};
}

}  // namespace qv::modbus
