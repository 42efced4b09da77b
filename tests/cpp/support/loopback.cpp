/*
 * Gives tests connected loopback sockets, reads bounded by a time limit, and a way to wait until a
 * receiver has taken in its bytes. Both read functions turn their limit into one absolute deadline
 * and pass it to each partial read, so a peer that trickles data cannot extend the total time. The
 * wait for a receiver works from outside the sockets, by polling the kernel's connection tables,
 * and blocks the calling thread.
 */
#include "support/loopback.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace qv::test {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

SocketPair loopback_pair(const asio::any_io_executor& near) { return loopback_pair(near, near); }

SocketPair loopback_pair(const asio::any_io_executor& near_executor, const asio::any_io_executor& far_executor) {
    // Serves this one connection only: it listens on a port the system picks and closes on return.
    tcp::acceptor acceptor(far_executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket near(near_executor), far(far_executor);
    // Connecting before accepting works on a single thread because the kernel completes the
    // handshake for a listening socket and queues the connection until accept().
    near.connect(acceptor.local_endpoint());
    acceptor.accept(far);
    return {std::move(near), std::move(far)};
}

namespace {

// One read_some raced against the rest of the time budget; 0 bytes means closed or late.
Task<std::pair<boost::system::error_code, std::size_t>> read_some_by(tcp::socket& socket, asio::mutable_buffer buf,
                                                                     std::chrono::steady_clock::time_point deadline) {
    asio::steady_timer timer(socket.get_executor(), deadline);
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto either = socket.async_read_some(buf, use_tuple) || timer.async_wait(use_tuple);
    auto r = co_await std::move(either);
    // Index 1 means the timer won. It is reported as timed_out so that callers can tell their own
    // limit from a close.
    if (r.index() == 1) co_return std::pair{boost::system::error_code(asio::error::timed_out), std::size_t{0}};
    auto [ec, n] = std::get<0>(r);
    co_return std::pair{ec, n};
}

}  // namespace

Task<Received> read_until_closed(tcp::socket& socket, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Received out;
    std::uint8_t buf[4096];
    for (;;) {
        auto [ec, n] = co_await read_some_by(socket, asio::buffer(buf), deadline);
        // Appended before the error is looked at; n is 0 when the deadline passed.
        out.bytes.insert(out.bytes.end(), buf, buf + n);
        if (ec == asio::error::timed_out) co_return out;
        // Any error other than the deadline counts as closed, end of file and reset alike.
        if (ec) {
            out.closed = true;
            co_return out;
        }
    }
}

Task<std::vector<std::uint8_t>> read_exactly(tcp::socket& socket, std::size_t n, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::uint8_t> out(n);
    std::size_t have = 0;
    while (have < n) {
        // Asks only for what is still missing, so bytes beyond n stay in the socket for a later
        // read. With n = 0 nothing is read.
        auto [ec, got] = co_await read_some_by(socket, asio::buffer(out.data() + have, n - have), deadline);
        have += got;
        if (ec) break;
    }
    // Cuts off the unfilled tail after a close or timeout, so the size tells how much arrived.
    out.resize(have);
    co_return out;
}

Task<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(use_tuple);
}

namespace {

// Bytes still queued on the connections to `port`: unread at the receiving end (local port
// `port`), unacknowledged at the sending end (remote port `port`). Lines of /proc/net/tcp:
// "sl local:port remote:port state tx_queue:rx_queue ...", all in hex; 01 is established.
std::size_t queued_to(std::uint16_t port) {
    std::size_t queued = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            if (!(fields >> slot >> local >> remote >> state >> queues) || state != "01") continue;
            const auto port_of = [](const std::string& address) {
                // The port follows the last colon in hex: "0100007F:1F90" gives 0x1F90 = 8080.
                return std::stoul(address.substr(address.rfind(':') + 1), nullptr, 16);
            };
            const auto colon = queues.find(':');
            const std::size_t tx = std::stoul(queues.substr(0, colon), nullptr, 16);
            const std::size_t rx = std::stoul(queues.substr(colon + 1), nullptr, 16);
            // A loopback connection is listed once for each end, so its unread and unacknowledged
            // bytes come from different lines. The caller only compares the sum with 0.
            if (port_of(local) == port) queued += rx;
            if (port_of(remote) == port) queued += tx;
        }
    }
    return queued;
}

}  // namespace

bool wait_all_read(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The queues are checked before the clock, so even a limit of 0 gets one look. With no
    // established connection to the port the sum is 0 and the result is true at once.
    while (queued_to(port) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qv::test
