#pragma once
// One place that decides which Asio the back end uses and how awaitables are spelled.
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace asio = boost::asio;

namespace qv {
template <typename T = void>
using Task = asio::awaitable<T>;
}  // namespace qv
