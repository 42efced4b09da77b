#pragma once
// Peers that do what no master should, on plain blocking sockets with bounded waits, and
// the process's own figures that show what they cost it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace qv::test {

class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer();  // closes with a reset
    RawPeer(RawPeer&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    RawPeer& operator=(RawPeer&& o) noexcept;

    // Connects to 127.0.0.1:port; false when refused or the socket cannot be made.
    // A small receive buffer, when asked for, is set before connecting.
    bool connect(std::uint16_t port, std::optional<int> receive_buffer = std::nullopt);
    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Every byte, or false.
    bool send(const std::vector<std::uint8_t>& bytes);
    // Exactly n bytes, or what came before the peer closed or the limit passed.
    std::vector<std::uint8_t> receive(std::size_t n, std::chrono::milliseconds limit);

    struct Closed {
        bool closed = false;  // the server closed (orderly or by reset) within the limit
        std::size_t bytes = 0;  // what it sent before
    };
    // Reads until the server closes or the limit passes.
    Closed wait_closed(std::chrono::milliseconds limit);

    // Abortive close: SO_LINGER 0, so the server sees a reset and nobody keeps TIME_WAIT.
    void reset();

private:
    int fd_ = -1;
};

// A read of holding registers as a master frames it.
std::vector<std::uint8_t> read_request(std::uint16_t tid, std::uint16_t start, std::uint16_t count);

// Figures of this process from /proc/self.
std::size_t resident_kib();       // VmRSS
std::size_t peak_resident_kib();  // VmHWM
std::size_t thread_count();
std::size_t open_sockets();
std::size_t highest_descriptor();

// Waits until open_sockets() satisfies pred; the last count either way.
template <typename Pred>
std::size_t wait_sockets(Pred pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t n = open_sockets();
        if (pred(n) || std::chrono::steady_clock::now() >= deadline) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Raises the soft limit on open files to at least n (within the hard limit); false when
// the hard limit is lower.
bool allow_open_files(std::size_t n);

}  // namespace qv::test

