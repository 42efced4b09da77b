/*
 * Runs a coroutine that can be stopped and waited for, through one state shared by the handle, the
 * spawned task and its waiters. A stop goes out as a cancellation signal posted to the task's
 * executor. The end comes back through the completion handler, which sets a flag under the mutex
 * and posts the stored waiters to their own executors.
 */
#include "platform/running_task.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>

namespace qv {

struct RunningTask::State {
    explicit State(asio::any_io_executor ex) : executor(std::move(ex)) {}

    asio::any_io_executor executor;
    asio::cancellation_signal signal;  // touched only on `executor`
    std::mutex m;
    bool ended = false;
    std::vector<std::pair<asio::any_io_executor, asio::any_completion_handler<void()>>> waiting;

    void finish() {
        std::unique_lock lk(m);
        ended = true;
        auto woken = std::move(waiting);
        lk.unlock();
        for (auto& [ex, handler] : woken) asio::post(ex, std::move(handler));
    }
};

namespace {

Task<void> wait_for_end(std::shared_ptr<RunningTask::State> st) {
    if (!st) co_return;
    // Named, not a temporary of the co_await expression: g++ 12 destroys such a
    // temporary twice.
    auto wait = [st](auto handler) {
        auto ex = asio::get_associated_executor(handler);
        std::unique_lock lk(st->m);
        // Checked under the lock finish() takes: a handler stored after finish() had emptied the
        // list would never be posted.
        if (st->ended) {
            lk.unlock();
            asio::post(ex, std::move(handler));
            return;
        }
        st->waiting.emplace_back(ex, std::move(handler));
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(wait), asio::use_awaitable);
}

Task<void> run_stoppable(Task<void> task) {
    // Holds for the awaited task too, which runs in the same coroutine thread; otherwise its next
    // co_await after a stop would throw.
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await std::move(task);
}

}  // namespace

RunningTask& RunningTask::operator=(RunningTask&& o) noexcept {
    if (this != &o) {
        stop();
        state_ = std::move(o.state_);
    }
    return *this;
}

void RunningTask::stop() const {
    // The captured copy keeps the signal alive until the emit has run, even when the handle is
    // being destroyed.
    if (state_) asio::post(state_->executor, [s = state_] { s->signal.emit(asio::cancellation_type::terminal); });
}

Task<void> RunningTask::ended() const { return wait_for_end(state_); }

Task<void> RunningTask::stop_and_wait() const {
    stop();
    return wait_for_end(state_);
}

RunningTask spawn_stoppable(asio::any_io_executor executor, Task<void> task) {
    auto st = std::make_shared<RunningTask::State>(executor);
    // The completion handler owns a reference, so the slot outlives the task; it also runs
    // finish() when the task ends by an exception, which is dropped.
    asio::co_spawn(executor, run_stoppable(std::move(task)),
                   asio::bind_cancellation_slot(st->signal.slot(), [st](const std::exception_ptr&) { st->finish(); }));
    return RunningTask(std::move(st));
}

Task<bool> stop_requested() {
    const auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace qv
