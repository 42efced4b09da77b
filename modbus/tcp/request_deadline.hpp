#pragma once
// The deadline of a connection's request in flight, watched by one timer wait that
// outlives single requests. Starting a request arms nothing while a wait is pending whose
// expiry is not later than the request's deadline, so a request costs no timer system
// call and no completion to hand on. When the wait ends, it looks at the request then in
// flight: past its deadline, that request's pending operation is cancelled; otherwise it
// waits again, for that request's deadline.
// All of it runs on one executor that runs one handler at a time (the connection's).
//
// The one departure from the back end's way of keeping a deadline (platform/deadline.hpp),
// kept for the master's read path: racing a timer against each read there made
// bench_master_read's read_tags median 263 and 249 us, against 233 and 241 us with this
// in the same build and hour (a busy machine; figures move 10 to 25 % between runs).
#include <chrono>
#include <memory>

#include "platform/asio.hpp"

namespace qv::modbus {

class RequestDeadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestDeadline(asio::any_io_executor executor);
    // A pending wait is ended on the executor; what it shares lives until then.
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    // A request starts; it is given up at `deadline`.
    void begin(Clock::time_point deadline);
    // The request ended, whatever its outcome.
    void end();
    // The request in flight passed its deadline.
    bool expired() const;

    // For each operation of the request, so that its expiry cancels it.
    template <typename Token>
    auto bind(Token token) {
        return asio::bind_cancellation_slot(slot(), std::move(token));
    }

private:
    struct State;
    static void wait(const std::shared_ptr<State>& state);
    asio::cancellation_slot slot();
    std::shared_ptr<State> state_;
};

}  // namespace qv::modbus
