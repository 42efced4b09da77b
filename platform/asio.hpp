#pragma once
// One place that decides which Asio the back end uses and how awaitables are spelled.
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace asio = boost::asio;

namespace qv {
template <typename T = void>
using Task = asio::awaitable<T>;

// The completion token of every Asio operation awaited here: the operation's error
// comes back as a value in a tuple (`auto [ec, n] = co_await ...`), never as a throw.
inline constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
}  // namespace qv
