/*
 * Measures how many register reads per second a server on loopback answers, and how long each
 * takes. run_load splits the connections over threads that run drive with the same start, counting
 * and end times. Each thread connects, sleeps until the start and sends one request per
 * connection; from then on epoll events carry the cycle of gathering a reply, checking it and
 * sending the next request. Threads share only the read-only LoadSpec and write to a ThreadOutcome
 * of their own, which run_load merges after joining them, so no locks are needed.
 */
#include "load_generator.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// State of the one request in flight: its transaction id, when it was sent, and how many reply
// bytes are in buf. The largest register reply, 9 + 2 * 125 = 259 bytes, fits.
struct Connection {
    int fd = -1;
    std::uint16_t tid = 0;
    std::size_t have = 0;
    Clock::time_point sent;
    std::uint8_t buf[512];
};

struct ThreadOutcome {
    std::uint64_t answers = 0;
    std::uint64_t bad = 0;
    std::vector<std::uint32_t> latency_ns;
    std::string error;
};

// The socket becomes non-blocking only after connect, so the connection is complete on return and
// only later reads and sends can come back early.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Starts a new cycle: the next id (the first is 1, wrapping after 65535), an empty buffer and a
// fresh send time. The previous reply must be finished, since its bytes are dropped. False means
// the socket did not take all 12 bytes.
bool send_request(Connection& c, const LoadSpec& load) {
    ++c.tid;
    const std::uint8_t frame[12] = {
        std::uint8_t(c.tid >> 8), std::uint8_t(c.tid), 0, 0, 0, 6, 1, 3,
        std::uint8_t(load.start >> 8), std::uint8_t(load.start), std::uint8_t(load.count >> 8), std::uint8_t(load.count)};
    c.have = 0;
    c.sent = Clock::now();
    return ::send(c.fd, frame, sizeof frame, MSG_NOSIGNAL) == sizeof frame;
}

void drive(const LoadSpec& load, int connections, Clock::time_point begin, Clock::time_point count_from,
           Clock::time_point end, ThreadOutcome& out) {
    // Sized once and never grown, because epoll keeps pointers to the elements.
    std::vector<Connection> conns(static_cast<std::size_t>(connections));
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (auto& c : conns) {
        c.fd = connect_to(load.port);
        if (c.fd < 0) {
            out.error = std::string("connect: ") + std::strerror(errno);
            break;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &c;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    }
    // Room for about a million samples up front, so that growing the vector does not disturb the
    // measured loop.
    out.latency_ns.reserve(1 << 20);
    // Header, unit, function and byte count take 9 bytes, then two per register: 10 registers give
    // 29.
    const std::size_t reply_size = 9 + 2 * std::size_t{load.count};
    std::this_thread::sleep_until(begin);
    if (out.error.empty())
        for (auto& c : conns) send_request(c, load);

    epoll_event events[64];
    while (out.error.empty()) {
        const auto now = Clock::now();
        if (now >= end) break;
        // The 50 ms limit brings the loop back to its end check even if the server goes silent.
        const int n = ::epoll_wait(ep, events, 64, 50);
        for (int i = 0; i < n; ++i) {
            auto& c = *static_cast<Connection*>(events[i].data.ptr);
            const ssize_t got = ::recv(c.fd, c.buf + c.have, sizeof c.buf - c.have, 0);
            if (got <= 0) {
                // Nothing is lost by moving on: the set is level-triggered and reports the socket
                // again while data waits.
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                out.error = "connection closed by the server";
                break;
            }
            c.have += static_cast<std::size_t>(got);
            // TCP may split a reply; the next recv appends after the bytes already held.
            if (c.have < reply_size) continue;
            const auto done = Clock::now();
            const bool ok = c.have == reply_size && c.buf[0] == std::uint8_t(c.tid >> 8) &&
                            c.buf[1] == std::uint8_t(c.tid) && c.buf[7] == 3 && c.buf[8] == 2 * load.count;
            // Completion time decides, so a request sent during warm-up counts if its answer
            // arrives after it. Answers outside the window only keep the load going.
            if (done >= count_from && done < end) {
                if (ok) {
                    ++out.answers;
                    // Capped at the 32-bit limit, about 4.29 s, instead of wrapping to a small
                    // latency.
                    out.latency_ns.push_back(static_cast<std::uint32_t>(
                        std::min<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(done - c.sent).count(),
                                               UINT32_MAX)));
                } else {
                    ++out.bad;
                }
            }
            if (!send_request(c, load)) out.error = "send failed";
        }
    }
    for (auto& c : conns)
        if (c.fd >= 0) ::close(c.fd);
    ::close(ep);
}

}  // namespace

LoadResult run_load(const LoadSpec& load) {
    const int threads = std::max(1, std::min(load.threads, load.connections));
    std::vector<ThreadOutcome> outcomes(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    // Everyone connects first and starts sending together.
    const auto begin = Clock::now() + std::chrono::milliseconds(200);
    const auto count_from = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(load.warmup_s));
    const auto end = count_from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(load.measure_s));
    for (int t = 0; t < threads; ++t) {
        // The remainder goes to the first threads: 10 connections over 4 threads become 3, 3, 2
        // and 2.
        const int share = load.connections / threads + (t < load.connections % threads ? 1 : 0);
        workers.emplace_back(drive, std::cref(load), share, begin, count_from, end, std::ref(outcomes[std::size_t(t)]));
    }
    for (auto& w : workers) w.join();

    LoadResult r;
    std::vector<std::uint32_t> all;
    for (auto& o : outcomes) {
        if (!o.error.empty() && r.error.empty()) r.error = o.error;
        r.answers += o.answers;
        r.bad += o.bad;
        all.insert(all.end(), o.latency_ns.begin(), o.latency_ns.end());
    }
    r.per_second = static_cast<double>(r.answers) / load.measure_s;
    if (!all.empty()) {
        auto at = [&](double q) {
            // Rounded down: of 1,000 samples, 0.99 * 999 = 989.01 picks index 989. nth_element
            // places just that sample without a full sort, and its reordering does not affect the
            // next call.
            auto k = static_cast<std::size_t>(q * static_cast<double>(all.size() - 1));
            std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
            return all[k] / 1000.0;
        };
        r.p50_us = at(0.50);
        r.p99_us = at(0.99);
    }
    return r;
}

}  // namespace bench
