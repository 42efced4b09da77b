#pragma once
// The deadlines of a run of waits, one after the other, kept by one timer that lives as
// long as the watch. A wait whose deadline is later than the moment the timer is set for
// leaves the timer as it is: when the timer fires early, it is set again for the wait
// then running. So a steady run of requests, each with the same time-out, sets the timer
// about once per time-out, not once per request (before() in deadline.hpp makes a timer
// and a parallel group for every wait).
//
// For waits that can be cancelled from outside (a socket's read): when a wait's deadline
// passes, `on_late` runs on the watch's executor, and it ends the wait (cancels the
// read). Everything else is called on that executor too.
#include <functional>
#include <memory>

#include "platform/deadline.hpp"

namespace qv {

class DeadlineWatch {
public:
    DeadlineWatch(asio::any_io_executor executor, std::function<void()> on_late);
    // The timer's handler finds the watch gone and does nothing more.
    ~DeadlineWatch();
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    // The wait starting now must end by `deadline`.
    void start(Deadline deadline);
    // The wait ended; true when its deadline had passed and on_late ran for it.
    bool stop();

private:
    struct State;  // shared with the timer's handler, which may outlive the watch
    std::shared_ptr<State> state_;
};

}  // namespace qv
