/*
 * A bare TCP client on loopback for tests that control the exact bytes sent and how a connection
 * ends. The state is one descriptor, fd_: connect fills it, the transfer calls use it, and reset
 * closes it and puts back -1, also on reconnecting, on a failed connect, on move assignment and on
 * destruction. The socket blocks, so receive and wait_closed poll against a deadline fixed at
 * their start before each recv.
 */
#include "support/raw_peer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "modbus/codec/request_codec.hpp"
#include "modbus/codec/tcp_frame.hpp"
#include "support/blocking_master.hpp"

namespace qv::test {

RawPeer::~RawPeer() { reset(); }

RawPeer& RawPeer::operator=(RawPeer&& o) noexcept {
    // Without this check, assigning an object to itself would reset its own connection. Otherwise
    // the old connection is dropped and o gives up its descriptor, so that one object alone closes
    // it.
    if (this != &o) {
        reset();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

bool RawPeer::connect(std::uint16_t port, std::optional<int> receive_buffer) {
    reset();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // Set this early because TCP agrees on window scaling during the handshake.
    if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &*receive_buffer, sizeof(int));
    // Turns off Nagle's algorithm, so a small piece of a frame goes out without waiting for the
    // one before to be acknowledged.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        reset();
        return false;
    }
    return true;
}

bool RawPeer::send(const std::vector<std::uint8_t>& bytes) { return send_all(fd_, bytes.data(), bytes.size()); }

namespace {

// Waits for readability within what is left of the limit; false when it passed.
bool readable_by(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // A hang-up or an error also counts as readable; the recv that follows then tells which it
        // was.
        return r > 0;
    }
}

}  // namespace

std::vector<std::uint8_t> RawPeer::receive(std::size_t n, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::uint8_t> out(n);
    std::size_t got = 0;
    while (got < n && readable_by(fd_, deadline)) {
        const ssize_t k = ::recv(fd_, out.data() + got, n - got, 0);
        if (k < 0 && errno == EINTR) continue;
        // An end of stream (0) or an error stops the read, and the resize below cuts the buffer to
        // what arrived.
        if (k <= 0) break;
        got += static_cast<std::size_t>(k);
    }
    out.resize(got);
    return out;
}

RawPeer::Closed RawPeer::wait_closed(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Closed out;
    std::uint8_t buf[4096];
    while (readable_by(fd_, deadline)) {
        const ssize_t k = ::recv(fd_, buf, sizeof buf, 0);
        if (k < 0 && errno == EINTR) continue;
        // A reset shows up as a negative result and an orderly close as 0; both count as closed.
        // If the deadline passes first, closed stays false and bytes still holds what was read.
        if (k <= 0) {
            out.closed = true;
            break;
        }
        out.bytes += static_cast<std::size_t>(k);
    }
    return out;
}

void RawPeer::reset() {
    if (fd_ < 0) return;
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    fd_ = -1;
}

std::vector<std::uint8_t> read_request(std::uint16_t tid, std::uint16_t start, std::uint16_t count) {
    const auto frame = modbus::tcp_frame({tid, 1}, modbus::read_request_pdu(modbus::fc::read_holding_registers, start, count));
    return {frame.begin(), frame.end()};
}

}  // namespace qv::test
