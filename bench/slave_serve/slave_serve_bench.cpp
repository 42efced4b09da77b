// Throughput and latency of our slave against libmodbus's select() server and a raw
// loopback floor, by two load generators in one run: function-3 reads of 10 and 125
// registers over 1, 8 and 64 connections, one request in flight per connection, driven
// by one thread (every connection in one epoll set) and by several.
//
//   slave_serve_bench QUORVIK_HEADLESS LIBMODBUS_SERVER FLOOR_SERVER [--measure SECONDS]
//       [--threads N] [--generator single|multi|both] [--cell REGS:CONNS] [--before HEADLESS]
//
// --cell runs one cell of the table only (for profiling); --before measures a second
// quorvik-headless (an earlier build) beside the first, cell by cell. Without it, a build
// folder named by QUORVIK_BENCH_BEFORE (as bench/all.sh takes it) gives that binary.
//
// Our slave is started through the headless host's "slave_start", exactly as the page
// starts it, so every request also yields a "slave-log" event line on the host's stdout;
// they are drained and counted for the whole run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../support/bench_result.hpp"
#include "load_generator.hpp"
#include "servers_under_test.hpp"

namespace {

struct Measured {
    std::string name;
    bench::ServerUnderTest* server;
    std::uint64_t answers = 0;
};

std::string latency(const bench::LoadResult& r) {
    char s[32];
    std::snprintf(s, sizeof s, "%.0f/%.0f", r.p50_us, r.p99_us);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s QUORVIK_HEADLESS LIBMODBUS_SERVER FLOOR_SERVER [--measure S] [--threads N] "
                     "[--generator single|multi|both] [--cell REGS:CONNS] [--before HEADLESS]\n",
                     argv[0]);
        return 2;
    }
    double measure = 2.0;
    const unsigned cores = std::thread::hardware_concurrency();
    // Enough load threads that the generator is not the limit at 64 connections, while
    // leaving half the cores to the server under test.
    int threads = cores >= 4 ? static_cast<int>(std::clamp(cores / 2, 2u, 8u)) : 1;
    int only_count = 0, only_conns = 0;
    std::string generator = "both", before;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--measure") measure = std::atof(argv[i + 1]);
        if (opt == "--threads") threads = std::atoi(argv[i + 1]);
        if (opt == "--cell") std::sscanf(argv[i + 1], "%d:%d", &only_count, &only_conns);
        if (opt == "--generator") generator = argv[i + 1];
        if (opt == "--before") before = argv[i + 1];
    }
    if (const char* dir = std::getenv("QUORVIK_BENCH_BEFORE"); before.empty() && dir && *dir) {
        before = std::string(dir) + "/quorvik-headless";
        if (::access(before.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "no %s: measuring without it\n", before.c_str());
            before.clear();
        }
    }
    constexpr int kRegisters = 200;

    auto floor = bench::ServerUnderTest::listening({argv[3]});
    auto reference = bench::ServerUnderTest::listening({argv[2], std::to_string(kRegisters)});
    auto ours = bench::ServerUnderTest::quorvik(argv[1], kRegisters);
    std::unique_ptr<bench::ServerUnderTest> earlier;
    if (!before.empty()) earlier = bench::ServerUnderTest::quorvik(before, kRegisters);
    for (auto* s : {floor.get(), reference.get(), ours.get(), earlier.get()}) {
        if (s && !s->error().empty()) {
            std::fprintf(stderr, "%s\n", s->error().c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "quorvik-headless pid %d\n", static_cast<int>(ours->pid()));
    if (earlier) std::fprintf(stderr, "quorvik-headless (before) pid %d\n", static_cast<int>(earlier->pid()));

    std::vector<Measured> servers{{"loopback floor", floor.get()}, {"libmodbus select()", reference.get()},
                                  {"quorvik slave", ours.get()}};
    if (earlier) servers.push_back({"quorvik before", earlier.get()});

    std::vector<int> generators;
    if (generator != "multi") generators.push_back(1);
    // With one load thread the multi-threaded generator is the single-threaded one.
    if (generator != "single" && (threads > 1 || generator == "multi")) generators.push_back(threads);

    std::printf("cores %u, %.1f s measured per cell after 0.5 s warm-up, load average %s\n", cores, measure,
                [] {
                    static char avg[64] = "?";
                    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
                        if (!std::fgets(avg, sizeof avg, f)) avg[0] = 0;
                        std::fclose(f);
                    }
                    avg[std::strcspn(avg, "\n")] = 0;
                    return avg;
                }());
    int status = 0;
    for (const int load_threads : generators) {
        const std::string load_name = load_threads == 1 ? "1-thread load" : std::to_string(load_threads) + "-thread load";
        std::printf("\n%s generator (%s)\n%-5s %-5s", load_threads == 1 ? "single-threaded" : "multi-threaded",
                    load_name.c_str(), "regs", "conns");
        for (auto& s : servers) std::printf(" | %-24s", s.name.c_str());
        std::printf(" | quorvik / libmodbus\n%-11s", "");
        for (std::size_t i = 0; i < servers.size(); ++i) std::printf(" | %9s %14s", "req/s", "p50/p99 us");
        std::printf(" |\n");
        for (std::uint16_t count : {std::uint16_t{10}, std::uint16_t{125}}) {
            for (int conns : {1, 8, 64}) {
                if (only_count && (only_count != count || only_conns != conns)) continue;
                bench::LoadSpec load;
                load.connections = conns;
                load.threads = load_threads;
                load.count = count;
                load.measure_s = measure;
                std::vector<bench::LoadResult> results;
                for (auto& s : servers) {
                    load.port = s.server->port();
                    results.push_back(bench::run_load(load));
                    const auto& r = results.back();
                    if (!r.error.empty() || r.bad) {
                        std::fprintf(stderr, "%s: run failed: %s (%llu bad answers)\n", s.name.c_str(),
                                     r.error.c_str(), static_cast<unsigned long long>(r.bad));
                        status = 1;
                    }
                    s.answers += r.answers;
                }
                const auto& lib = results[1];
                const auto& us = results[2];
                std::printf("%-5u %-5d", count, conns);
                for (const auto& r : results) std::printf(" | %9.0f %14s", r.per_second, latency(r).c_str());
                std::printf(" | %.2f\n", lib.per_second > 0 ? us.per_second / lib.per_second : 0.0);
                std::fflush(stdout);

                const std::string cell =
                    std::to_string(count) + " regs, " + std::to_string(conns) + " conns, " + load_name;
                const bool twice = conns == 64 && cores >= 4 && load_threads > 1;
                bench::record({"slave_serve", "req/s, " + cell, us.per_second, "req/s", "libmodbus select() req/s",
                               lib.per_second, twice ? ">= 2 x anchor" : ">= 1 x anchor"});
                bench::record({"slave_serve", "p99, " + cell, us.p99_us, "us", "libmodbus select() p99", lib.p99_us,
                               conns == 8 ? "< 1000 us" : ""});
                bench::record({"slave_serve", "loopback floor req/s, " + cell, results[0].per_second, "req/s",
                               "libmodbus select() req/s", lib.per_second});
                if (earlier)
                    bench::record({"slave_serve", "req/s before, " + cell, results[3].per_second, "req/s",
                                   "quorvik slave req/s", us.per_second});
            }
        }
    }
    // Every request a slave answered (warm-up included) is one event line; they kept
    // flowing during the runs, and the rest drain now.
    std::vector<std::uint64_t> during;
    for (auto& s : servers) during.push_back(s.server->lines());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (std::size_t i = 0; i < servers.size(); ++i) {
        auto& s = servers[i];
        if (s.server != ours.get() && s.server != earlier.get()) continue;
        std::printf("%s: slave-log event lines %llu by the end of the last run, %llu a second later (measured "
                    "answers: %llu)\n",
                    s.name.c_str(), static_cast<unsigned long long>(during[i]),
                    static_cast<unsigned long long>(s.server->lines()), static_cast<unsigned long long>(s.answers));
        if (s.server == ours.get())
            bench::record({"slave_serve", "slave-log event lines a second after the last run", double(s.server->lines()),
                           "lines", "answers measured (warm-up not counted)", double(s.answers), ">= 1 x anchor"});
    }
    return status;
}
