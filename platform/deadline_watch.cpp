#include "platform/deadline_watch.hpp"

#include <atomic>

namespace qv {

struct DeadlineWatch::State : std::enable_shared_from_this<State> {
    State(asio::any_io_executor executor, std::function<void()> late) : timer(executor), on_late(std::move(late)) {}

    asio::steady_timer timer;
    std::function<void()> on_late;
    std::atomic<bool> alive{true};
    bool armed = false;    // the timer waits, for `armed_for`
    Deadline armed_for{};
    unsigned setting = 0;  // which setting of the timer a handler belongs to
    bool waiting = false;  // a wait is under way, to end by `deadline`
    bool late = false;     // the wait's deadline passed
    Deadline deadline{};

    void arm(Deadline at) {
        armed = true;
        armed_for = at;
        timer.expires_at(at);  // a wait for an earlier setting ends as cancelled
        timer.async_wait([self = shared_from_this(), set = ++setting](boost::system::error_code) {
            if (!self->alive.load(std::memory_order_acquire) || set != self->setting) return;
            self->fired();
        });
    }

    void fired() {
        armed = false;
        if (!waiting) return;  // idle: the next wait sets the timer again
        if (Deadline::clock::now() < deadline) return arm(deadline);
        waiting = false;
        late = true;
        on_late();
    }
};

DeadlineWatch::DeadlineWatch(asio::any_io_executor executor, std::function<void()> on_late)
    : state_(std::make_shared<State>(std::move(executor), std::move(on_late))) {}

DeadlineWatch::~DeadlineWatch() {
    state_->alive.store(false, std::memory_order_release);
    // The timer's wait ends now rather than at its moment, releasing what it holds.
    state_->timer.cancel();
}

void DeadlineWatch::start(Deadline deadline) {
    State& s = *state_;
    s.waiting = true;
    s.late = false;
    s.deadline = deadline;
    if (!s.armed || deadline < s.armed_for) s.arm(deadline);
}

bool DeadlineWatch::stop() {
    state_->waiting = false;
    return state_->late;
}

}  // namespace qv
