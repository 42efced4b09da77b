#include "support/raw_peer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "modbus/codec/request_codec.hpp"
#include "support/blocking_master.hpp"

namespace qv::test {

RawPeer::~RawPeer() { reset(); }

RawPeer& RawPeer::operator=(RawPeer&& o) noexcept {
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
    if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &*receive_buffer, sizeof(int));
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
    const auto frame = modbus::encode_read_request({tid, 1}, modbus::fc::read_holding_registers, start, count);
    return {frame.begin(), frame.end()};
}

namespace {

std::size_t status_field(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == name) {
            std::size_t v = 0;
            in >> v;
            return v;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

}  // namespace

std::size_t resident_kib() { return status_field("VmRSS:"); }
std::size_t peak_resident_kib() { return status_field("VmHWM:"); }
std::size_t thread_count() { return status_field("Threads:"); }

namespace {

// Calls f with the number and the target of each open descriptor.
template <typename F>
void each_descriptor(F f) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::error_code link_ec;
        const auto target = std::filesystem::read_symlink(it->path(), link_ec);
        f(std::stoul(it->path().filename().string()), target.string());
    }
}

}  // namespace

std::size_t open_sockets() {
    std::size_t n = 0;
    each_descriptor([&](std::size_t, const std::string& target) { n += target.rfind("socket:", 0) == 0; });
    return n;
}

std::size_t highest_descriptor() {
    std::size_t top = 0;
    each_descriptor([&](std::size_t fd, const std::string&) { top = std::max(top, fd); });
    return top;
}

bool allow_open_files(std::size_t n) {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
    if (r.rlim_cur >= n) return true;
    if (r.rlim_max < n) return false;
    r.rlim_cur = n;
    return ::setrlimit(RLIMIT_NOFILE, &r) == 0;
}

}  // namespace qv::test
