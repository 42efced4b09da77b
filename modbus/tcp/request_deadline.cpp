#include "modbus/tcp/request_deadline.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace qv::modbus {

struct RequestDeadline::State {
    explicit State(asio::any_io_executor executor) : timer(std::move(executor)) {}

    asio::steady_timer timer;
    std::optional<Clock::time_point> deadline;  // of the request in flight
    bool expired = false;
    asio::cancellation_signal signal;
    // Counts the waits started: a wait that was replaced by an earlier one ends as
    // cancelled, and only the latest wait may decide anything.
    std::uint64_t wait_id = 0;
    bool waiting = false;
};

RequestDeadline::RequestDeadline(asio::any_io_executor executor)
    : state_(std::make_shared<State>(std::move(executor))) {}

RequestDeadline::~RequestDeadline() {
    // Never cancelled from here: a wait's handler may be running on the executor.
    if (state_->waiting) asio::post(state_->timer.get_executor(), [s = state_] { s->timer.cancel(); });
}

void RequestDeadline::begin(Clock::time_point deadline) {
    State& s = *state_;
    s.deadline = deadline;
    s.expired = false;
    if (s.waiting && s.timer.expiry() <= deadline) return;  // that wait looks at this request too
    s.timer.expires_at(deadline);  // ends a later wait, if any, as cancelled
    wait(state_);
}

void RequestDeadline::end() { state_->deadline.reset(); }

bool RequestDeadline::expired() const { return state_->expired; }

asio::cancellation_slot RequestDeadline::slot() { return state_->signal.slot(); }

void RequestDeadline::wait(const std::shared_ptr<State>& state) {
    auto& s = *state;
    s.waiting = true;
    const std::uint64_t id = ++s.wait_id;
    s.timer.async_wait([state, id](const boost::system::error_code& ec) {
        auto& s = *state;
        if (id != s.wait_id) return;  // replaced by a wait for an earlier deadline
        s.waiting = false;
        if (ec || !s.deadline) return;  // ended, or nothing in flight: the next request waits anew
        if (Clock::now() >= *s.deadline) {
            s.expired = true;
            s.signal.emit(asio::cancellation_type::terminal);
            return;
        }
        s.timer.expires_at(*s.deadline);
        wait(state);
    });
}

}  // namespace qv::modbus
