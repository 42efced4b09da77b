#include "app/scan/probe.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/experimental/concurrent_channel.hpp>

#include "platform/deadline.hpp"

namespace qv::scan {

using tcp = asio::ip::tcp;

namespace {

// Connects to the first endpoint that accepts, unless the deadline passes first.
template <typename Endpoints>
Task<bool> connect_before(tcp::socket& socket, const Endpoints& endpoints, Deadline deadline) {
    auto connecting = before(deadline, asio::async_connect(socket, endpoints, use_tuple));
    auto outcome = co_await std::move(connecting);
    co_return outcome && !std::get<0>(*outcome);
}

// The resolver works on a thread of its own and a lookup under way cannot be interrupted,
// so the probe does not wait for it past the deadline: the answer comes through a channel,
// and one that arrives late is dropped with the channel. Cancelling the resolver at the
// deadline spares lookups that are still queued behind others.
Task<std::optional<tcp::resolver::results_type>> resolve_before(const std::string& host, std::uint16_t port,
                                                                 Deadline deadline) {
    using Answer = asio::experimental::concurrent_channel<void(boost::system::error_code, tcp::resolver::results_type)>;
    auto executor = co_await asio::this_coro::executor;
    auto answer = std::make_shared<Answer>(executor, 1);
    auto resolver = std::make_shared<tcp::resolver>(executor);
    resolver->async_resolve(host, std::to_string(port),
                            [answer, resolver](boost::system::error_code ec, tcp::resolver::results_type found) {
                                answer->try_send(ec, std::move(found));
                            });
    auto receiving = before(deadline, answer->async_receive(use_tuple));
    auto outcome = co_await std::move(receiving);
    if (!outcome) {
        resolver->cancel();
        co_return std::nullopt;
    }
    auto [ec, found] = std::move(*outcome);
    if (ec) co_return std::nullopt;
    co_return std::move(found);
}

}  // namespace

Task<bool> open_connection(tcp::socket& socket, const std::string& host, std::uint16_t port, Deadline deadline) {
    boost::system::error_code not_numeric;
    const auto address = asio::ip::make_address(host, not_numeric);
    if (!not_numeric) {
        // Named first, no braced list inside co_await: README "g++ 12 and coroutines".
        const std::array numeric{tcp::endpoint(address, port)};
        co_return co_await connect_before(socket, numeric, deadline);
    }
    auto endpoints = co_await resolve_before(host, port, deadline);
    if (!endpoints) co_return false;
    co_return co_await connect_before(socket, *endpoints, deadline);
}

Task<modbus::ScanResult> probe_host(std::string host, std::uint16_t port, std::chrono::milliseconds deadline) {
    auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    const bool open = co_await open_connection(socket, host, port, std::chrono::steady_clock::now() + deadline);
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return modbus::ScanResult{std::move(host), open, std::nullopt};
}

}  // namespace qv::scan
