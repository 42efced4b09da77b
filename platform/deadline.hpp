#pragma once
// How the back end keeps a deadline, the one way: a deadline is a point on the steady
// clock, and a wait that must end by it is `co_await before(deadline, operation)`. The
// operation and a timer for the deadline run as one of Asio's parallel groups (through
// its awaitable operators): whichever finishes first cancels the other. The result is the
// operation's, or nothing when the deadline came first.
//
// The operation is an awaitable made with use_tuple (platform/asio.hpp), or a
// coroutine returning a value; both report failures as values. Made first and awaited by
// name (`auto w = before(...); auto r = co_await std::move(w);`): g++ 12 destroys the
// by-value arguments of a coroutine called inside a co_await expression twice.
#include <chrono>
#include <optional>
#include <utility>

#include "platform/asio.hpp"

namespace qv {

using Deadline = std::chrono::steady_clock::time_point;

template <typename T>
Task<std::optional<T>> before(Deadline deadline, Task<T> operation) {
    using asio::experimental::awaitable_operators::operator||;
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    // Asio's operator|| is itself a coroutine taking both awaitables by value, so it is
    // made first and awaited by name: README "g++ 12 and coroutines".
    auto either = std::move(operation) || timer.async_wait(use_tuple);
    auto first = co_await std::move(either);
    if (first.index() != 0) co_return std::nullopt;
    co_return std::get<0>(std::move(first));
}

}  // namespace qv
