#pragma once
// Real TCP connections on 127.0.0.1 for tests, and bounded waits for coroutines.
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/asio.hpp"

namespace qv::test {

struct SocketPair {
    asio::ip::tcp::socket near;
    asio::ip::tcp::socket far;
};

// Two connected sockets on the loopback interface: the near end bound to `near`, the far
// end to `far` (by default the same).
SocketPair loopback_pair(const asio::any_io_executor& near);
SocketPair loopback_pair(const asio::any_io_executor& near, const asio::any_io_executor& far);

// Waits for a spawned task's future; false (and a test failure) when it does not finish in time.
template <typename T>
bool finishes(std::future<T>& f, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if (f.wait_for(limit) == std::future_status::ready) return true;
    ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
    return false;
}

struct Received {
    std::vector<std::uint8_t> bytes;
    bool closed = false;  // the other side closed (orderly or by reset) within the limit
};

// Reads until the peer closes or the limit passes.
Task<Received> read_until_closed(asio::ip::tcp::socket& socket, std::chrono::milliseconds limit);

// Reads exactly n bytes, or fewer when the peer closes or the limit passes.
Task<std::vector<std::uint8_t>> read_exactly(asio::ip::tcp::socket& socket, std::size_t n,
                                             std::chrono::milliseconds limit);

Task<void> sleep_for(std::chrono::milliseconds d);

// Waits until every byte sent to `port` on an established TCP connection has reached the
// program listening there and been read by it (the senders' queues hold nothing unacknowledged,
// the receivers' nothing unread, as /proc/net/tcp and tcp6 show them): a later check of
// what that program did with the bytes then sees all of them. False after the limit.
bool wait_all_read(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace qv::test
