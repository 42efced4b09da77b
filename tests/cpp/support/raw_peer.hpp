#pragma once
// Peers that do what no master should, on plain blocking sockets with bounded waits
// (support/process_figures.hpp shows what they cost the process).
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

}  // namespace qv::test

