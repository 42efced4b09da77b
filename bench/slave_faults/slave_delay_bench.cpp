// quorvik-sim with a delay fault of 100 ms, and 1,000 masters on loopback that each send
// one read at the same moment, for a few rounds: every master must be answered, each
// after its own delay (not one after another), so the slave stays free while it holds
// them. Figures: answered, and the time to each answer (min, p50, p99, max).
//
//   slave_delay_bench QUORVIK_SIM [MASTERS] [ROUNDS]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/bench_result.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Goes into the simulator's fault argument and into the pass check at the end of main. The bounds
// in the recorded figures are written out as text, so a new delay means editing those strings too.
constexpr int delay_ms = 100;

// Binding with port 0 lets the kernel pick an unused port, and getsockname reads back which one.
// The socket is closed again so that the simulator can bind the same number.
std::uint16_t free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// Returns a connected blocking socket that the caller must close, or -1. main reads -1 as "not
// listening yet" while probing, but as a fatal error once the masters connect.
int connect_to(std::uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    // Without Nagle's algorithm a 12-byte request leaves at once instead of waiting for earlier
    // data to be acknowledged, which would distort the measured time.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// Sorts its own copy, so the caller's order is kept. The index is rounded down: with 3,000 times,
// 0.99 * 2999 = 2969.01 picks element 2969, while p = 0 gives the minimum and p = 1 the maximum. v
// must not be empty, as size() - 1 would wrap.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: slave_delay_bench QUORVIK_SIM [MASTERS] [ROUNDS]\n");
        return 2;
    }
    const int masters = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::uint16_t port = free_port();
    const std::string port_text = std::to_string(port);
    const std::string fault = "delay=" + std::to_string(delay_ms);
    const pid_t sim = fork();
    // execl returns only on failure. _exit then ends the child without flushing stdio buffers
    // copied from the parent, and the parent notices through its probe loop running out of time.
    if (sim == 0) {
        execl(argv[1], argv[1], "--template", "pm5560", "--port", port_text.c_str(), "--bind", "127.0.0.1", "--fault",
              fault.c_str(), "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Every return after the fork has to come after this call, so that the simulator is neither
    // left running nor left as a zombie.
    auto stop_sim = [&] {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
    };

    // Serving within 10 s, or the bench fails.
    int probe = -1;
    for (const auto until = Clock::now() + std::chrono::seconds(10); probe < 0 && Clock::now() < until;) {
        probe = connect_to(port);
        // poll with no descriptors is just a 20 ms sleep between attempts; connections are refused
        // until the simulator listens.
        if (probe < 0) poll(nullptr, 0, 20);
    }
    if (probe < 0) {
        std::fprintf(stderr, "quorvik-sim did not listen on %u\n", port);
        stop_sim();
        return 1;
    }
    close(probe);

    std::vector<int> sockets;
    for (int i = 0; i < masters; ++i) {
        const int s = connect_to(port);
        if (s < 0) {
            std::fprintf(stderr, "master %d could not connect: %s\n", i, std::strerror(errno));
            stop_sim();
            return 1;
        }
        sockets.push_back(s);
    }
    const int ep = epoll_create1(0);
    for (int i = 0; i < masters; ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        // The event carries the master's index, not its descriptor, so one number finds its entry
        // in sockets, sent and done.
        e.data.u32 = static_cast<std::uint32_t>(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, sockets[static_cast<std::size_t>(i)], &e);
    }

    std::vector<double> times;
    int answered = 0;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        std::vector<Clock::time_point> sent(static_cast<std::size_t>(masters));
        std::vector<bool> done(static_cast<std::size_t>(masters), false);
        for (int i = 0; i < masters; ++i) {
            // Differs for each request until it wraps at 65,536. Master 5 in round 2 of 1,000
            // masters gets 2005, or 0x07D5, sent high byte first as 07 D5.
            const auto tid = static_cast<std::uint16_t>(round * masters + i);
            // Read holding registers 2999..3000 of unit 1: the power meter's first voltage.
            const std::array<std::uint8_t, 12> req{static_cast<std::uint8_t>(tid >> 8), static_cast<std::uint8_t>(tid),
                                                   0, 0, 0, 6, 1, 3, 0x0B, 0xB7, 0, 2};
            // Taken per master just before its own write, so the time spent sending to the others
            // beforehand does not count towards its delay.
            sent[static_cast<std::size_t>(i)] = Clock::now();
            if (write(sockets[static_cast<std::size_t>(i)], req.data(), req.size()) != 12) failed = true;
        }
        int left = masters;
        const auto give_up = Clock::now() + std::chrono::seconds(10);
        std::array<epoll_event, 256> events{};
        // The 100 ms wait limit lets the deadline be checked even when no answer arrives.
        while (left > 0 && Clock::now() < give_up) {
            const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
            // One time for the whole batch, taken on waking, so reading up to 256 answers in turn
            // does not lengthen the later ones.
            const auto now = Clock::now();
            for (int k = 0; k < n; ++k) {
                const auto i = events[static_cast<std::size_t>(k)].data.u32;
                std::array<std::uint8_t, 64> buf{};
                const auto got = read(sockets[i], buf.data(), buf.size());
                // The whole answer: MBAP 7 + function + count + 4 bytes.
                if (got != 13 || done[i]) {
                    // Covers a closed connection (0), a read error (-1), a wrong size and a second
                    // answer in the same round. left is not lowered, so a master without a proper
                    // answer holds the round open until the deadline.
                    failed = true;
                    continue;
                }
                done[i] = true;
                --left;
                ++answered;
                times.push_back(std::chrono::duration<double, std::milli>(now - sent[i]).count());
            }
        }
        // Also stops further rounds, so a late answer cannot be taken for one to the next round's
        // request.
        if (left > 0) failed = true;
    }
    for (int s : sockets) close(s);
    close(ep);
    stop_sim();

    const int asked = masters * rounds;
    std::printf("slave_delay: %d masters x %d rounds, delay fault %d ms: %d of %d answered\n", masters, rounds,
                delay_ms, answered, asked);
    // percentile needs at least one time.
    if (times.empty()) return 1;
    const double lo = percentile(times, 0), p50 = percentile(times, 0.5), p99 = percentile(times, 0.99),
                 hi = percentile(times, 1);
    std::printf("  time to the answer: min %.1f ms, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", lo, p50, p99, hi);
    const std::string what = std::to_string(masters) + " masters at once, delay " + std::to_string(delay_ms) + " ms";
    bench::record({"slave_delay", what + ": answered", static_cast<double>(answered), "requests", "", 0,
                   ">= " + std::to_string(asked) + " requests"});
    bench::record({"slave_delay", what + ": time to the answer, min", lo, "ms", "", 0, ">= 100 ms"});
    bench::record({"slave_delay", what + ": time to the answer, p99", p99, "ms", "", 0, "< 150 ms"});
    bench::record({"slave_delay", what + ": time to the answer, max", hi, "ms", "", 0, "< 200 ms"});
    // Answers given one after another would take 1,000 * 100 ms = 100 s for the last master, so
    // the p99 bound shows that the delays overlap, and the minimum shows that none was cut short.
    // The maximum is recorded but does not decide the exit status.
    const bool ok = !failed && answered == asked && lo >= delay_ms && p99 < 150;
    if (!ok) std::printf("  FAILED: every master answered once, after at least its delay, p99 under 150 ms\n");
    return ok ? 0 : 1;
}
