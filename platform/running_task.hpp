#pragma once
// How the back end stops a long-lived task, and learns that it has ended; the one way.
//
// The task is spawned with spawn_stoppable() on an executor that runs one handler at a
// time (a strand, or a loop of one thread). stop() emits Asio's terminal cancellation on
// that executor: the operation the task is waiting on ends with operation_aborted, and
// stop_requested() reads true for the rest of the task, so a wake-up that completed just
// before the stop is told apart as well. The task awaits with use_tuple (errors are
// values); a cancelled co_await does not throw inside it.
//
// ended() completes once the task has returned. A command that must not return while
// the task may still act (write a register, hold a port) awaits stop_and_wait().
#include <memory>

#include "platform/asio.hpp"

namespace qv {

class RunningTask {
public:
    struct State;

    RunningTask() = default;  // holds no task
    explicit RunningTask(std::shared_ptr<State> s) : state_(std::move(s)) {}
    RunningTask(RunningTask&&) noexcept = default;
    RunningTask& operator=(RunningTask&& o) noexcept;
    // Dropping the handle stops the task (without waiting for it).
    ~RunningTask() { stop(); }

    explicit operator bool() const { return state_ != nullptr; }

    // From any thread; returns at once. Stopping an ended task does nothing.
    void stop() const;

    // Completes once the task has returned (at once for an ended task or an empty handle).
    // The wait holds the task's state, not this handle, which may be replaced meanwhile.
    // Made first and awaited by name (`auto w = t.ended(); co_await std::move(w);`): g++ 12
    // destroys the by-value arguments of a coroutine called inside a co_await twice.
    Task<void> ended() const;
    // stop(), then ended(); awaited the same way.
    Task<void> stop_and_wait() const;

private:
    std::shared_ptr<State> state_;
};

// Launches `task` on `executor` (one handler at a time, see above).
RunningTask spawn_stoppable(asio::any_io_executor executor, Task<void> task);

// Inside a task spawned above: whether it has been asked to stop.
Task<bool> stop_requested();

}  // namespace qv
