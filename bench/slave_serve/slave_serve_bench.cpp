// Throughput and latency of our slave against libmodbus's select() server, by one load
// generator in one run: function-3 reads of 10 and 125 registers over 1, 8 and 64
// connections, one request in flight per connection.
//
//   slave_serve_bench QUORVIK_HEADLESS LIBMODBUS_SERVER [--measure SECONDS] [--threads N] [--cell REGS:CONNS]
//
// --cell runs one cell of the table only (for profiling).
//
// Our slave is started through the headless host's "slave_start", exactly as the page
// starts it, so every request also yields a "slave-log" event line on the host's stdout;
// a thread here drains and counts those lines for the whole run.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/bench_result.hpp"
#include "support/free_port.hpp"
#include "load_generator.hpp"

extern char** environ;

namespace {

// A child with a pipe to its stdin and one from its stdout; stderr goes to /dev/null.
struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;

    bool spawn(const std::vector<std::string>& argv) {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to[0], 0);
        posix_spawn_file_actions_adddup2(&fa, from[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(to[0]);
        ::close(from[1]);
        in = to[1];
        out = from[0];
        return rc == 0;
    }

    // One line of output, read byte by byte (only used before the drain starts).
    std::string line() {
        std::string s;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n') s.push_back(c);
        return s;
    }

    void write(const std::string& s) const { (void)!::write(in, s.data(), s.size()); }

    // Closing stdin ends both children; wait briefly, then insist.
    void finish() {
        if (in >= 0) ::close(in);
        in = -1;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Counts the host's output lines as fast as they come, so the host never waits on us.
struct Drain {
    std::atomic<std::uint64_t> lines{0};
    std::thread thread;
    void start(int fd) {
        thread = std::thread([this, fd] {
            static char buf[1 << 16];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) return;
                std::uint64_t k = 0;
                for (const char* p = buf; (p = static_cast<const char*>(std::memchr(p, '\n', buf + n - p))); ++p) ++k;
                lines.fetch_add(k, std::memory_order_relaxed);
            }
        });
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s QUORVIK_HEADLESS LIBMODBUS_SERVER [--measure S] [--threads N]\n", argv[0]);
        return 2;
    }
    double measure = 2.0;
    const unsigned cores = std::thread::hardware_concurrency();
    // Enough load threads that the generator is not the limit at 64 connections, while
    // leaving half the cores to the server under test.
    int threads = cores >= 4 ? static_cast<int>(std::clamp(cores / 2, 2u, 8u)) : 1;
    int only_count = 0, only_conns = 0;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--measure") measure = std::atof(argv[i + 1]);
        if (std::string(argv[i]) == "--threads") threads = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--cell") std::sscanf(argv[i + 1], "%d:%d", &only_count, &only_conns);
    }
    constexpr int kRegisters = 200;

    Child reference;
    if (!reference.spawn({argv[2], std::to_string(kRegisters)})) return 1;
    const std::string listening = reference.line();
    if (listening.rfind("listening ", 0) != 0) {
        std::fprintf(stderr, "libmodbus server did not start: %s\n", listening.c_str());
        return 1;
    }
    const auto reference_port = static_cast<std::uint16_t>(std::atoi(listening.c_str() + 10));

    Child ours;
    if (!ours.spawn({argv[1]})) return 1;
    const std::uint16_t our_port = qv::test::free_tcp_port();
    ours.write(R"({"id": 1, "cmd": "slave_start", "args": {"config": {"port": )" + std::to_string(our_port) +
               R"(, "unit_id": 1, "register_count": )" + std::to_string(kRegisters) +
               R"(, "bind_addr": "127.0.0.1"}}})" "\n");
    const std::string reply = ours.line();
    if (reply.find("\"ok\"") == std::string::npos) {
        std::fprintf(stderr, "slave_start failed: %s\n", reply.c_str());
        return 1;
    }
    Drain drain;
    drain.start(ours.out);
    std::fprintf(stderr, "quorvik-headless pid %d\n", static_cast<int>(ours.pid));

    std::printf("cores %u, load generator threads %d, %.1f s measured per cell after 0.5 s warm-up\n", cores, threads,
                measure);
    std::printf("%-6s %-6s | %-26s | %-26s | %s\n", "regs", "conns", "libmodbus select()", "quorvik slave",
                "throughput ratio");
    std::printf("%-6s %-6s | %12s %13s | %12s %13s |\n", "", "", "req/s", "p50/p99 us", "req/s", "p50/p99 us");

    std::uint64_t our_answers = 0;
    int status = 0;
    for (std::uint16_t count : {std::uint16_t{10}, std::uint16_t{125}}) {
        for (int conns : {1, 8, 64}) {
            if (only_count && (only_count != count || only_conns != conns)) continue;
            bench::LoadSpec load;
            load.connections = conns;
            load.threads = threads;
            load.count = count;
            load.measure_s = measure;
            load.port = reference_port;
            const auto ref = bench::run_load(load);
            load.port = our_port;
            const auto us = bench::run_load(load);
            for (const auto* r : {&ref, &us})
                if (!r->error.empty() || r->bad) {
                    std::fprintf(stderr, "run failed: %s (%llu bad answers)\n", r->error.c_str(),
                                 static_cast<unsigned long long>(r->bad));
                    status = 1;
                }
            our_answers += us.answers;
            char ref_lat[32], our_lat[32];
            std::snprintf(ref_lat, sizeof ref_lat, "%.0f/%.0f", ref.p50_us, ref.p99_us);
            std::snprintf(our_lat, sizeof our_lat, "%.0f/%.0f", us.p50_us, us.p99_us);
            std::printf("%-6u %-6d | %12.0f %13s | %12.0f %13s | %.2f\n", count, conns, ref.per_second, ref_lat,
                        us.per_second, our_lat, ref.per_second > 0 ? us.per_second / ref.per_second : 0.0);
            std::fflush(stdout);
            const std::string cell = std::to_string(count) + " regs, " + std::to_string(conns) + " conns";
            const bool many_cores = cores >= 4;
            bench::record({"slave_serve", "req/s, " + cell, us.per_second, "req/s", "libmodbus select() req/s",
                           ref.per_second, conns == 64 && many_cores ? ">= 2 x anchor" : ">= 1 x anchor"});
            bench::record({"slave_serve", "p99, " + cell, us.p99_us, "us", "libmodbus select() p99", ref.p99_us,
                           conns == 8 ? "< 1000 us" : ""});
        }
    }
    // Every request the slave answered (warm-up included) is one event line; they kept
    // flowing during the runs, and the rest drain now.
    const std::uint64_t during = drain.lines.load();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("slave-log event lines: %llu by the end of the last run, %llu a second later (measured answers: %llu)\n",
                static_cast<unsigned long long>(during), static_cast<unsigned long long>(drain.lines.load()),
                static_cast<unsigned long long>(our_answers));
    bench::record({"slave_serve", "slave-log event lines a second after the last run", double(drain.lines.load()),
                   "lines", "answers measured (warm-up not counted)", double(our_answers), ">= 1 x anchor"});

    ours.finish();
    reference.finish();
    if (drain.thread.joinable()) drain.thread.join();
    return status;
}
