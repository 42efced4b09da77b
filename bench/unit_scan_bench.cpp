// Wall time of a unit scan of 247 units of one host where only unit 1 answers: the
// others stay silent, so each costs its whole 200 ms timeout. On loopback only, against
// pymodbus (tests/peers/pymodbus_scan_peer.py), which drops frames for units it does not
// serve.
//
// Usage: cmake --build <build> --target bench_unit_scan
//    or: <build>/bench/unit_scan_bench
//
// Concurrency 1 (what a gateway in front of a serial line takes): target < 50 s.
// Concurrency 16: target < 5 s. The anchor is the scan's own floor: the timeouts alone,
// ceil(247 / concurrency) x 200 ms.
#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "app/scan/unit_scan.hpp"
#include "app/worker_pool.hpp"
#include "support/bench_result.hpp"
#include "support/child_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kUnits = 247;
constexpr auto kTimeout = 200ms;

double scan_seconds(qv::WorkerPool& pool, std::uint16_t port, unsigned concurrency, std::size_t& found) {
    qv::scan::UnitScanRequest request;
    request.host = "127.0.0.1";
    request.port = port;
    request.first = 1;
    request.last = kUnits;
    request.timeout = kTimeout;
    request.concurrency = concurrency;
    std::promise<qv::Result<std::vector<qv::scan::UnitFound>>> done;
    const auto t0 = Clock::now();
    asio::co_spawn(
        pool.executor(),
        [&]() -> qv::Task<void> {
            // Made first and awaited by name: README "g++ 12 and coroutines".
            auto scanning = qv::scan::scan_units(request);
            done.set_value(co_await std::move(scanning));
        },
        asio::detached);
    auto r = done.get_future().get();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!r.ok()) {
        std::fprintf(stderr, "unit scan failed: %s\n", r.error().c_str());
        std::exit(1);
    }
    found = r->size();
    return seconds;
}

}  // namespace

int main() {
    qv::test::ChildProcess peer({"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/pymodbus_scan_peer.py",
                                 R"({"units": [1]})", "300"});
    const auto line = peer.read_line(15s);
    unsigned port = 0;
    if (!line || std::sscanf(line->c_str(), "listening %u", &port) != 1) {
        std::fprintf(stderr, "the pymodbus peer did not start: %s\n", line ? line->c_str() : "(no output)");
        return 1;
    }
    qv::WorkerPool pool;
    for (unsigned concurrency : {1u, 16u}) {
        std::size_t found = 0;
        const double seconds = scan_seconds(pool, static_cast<std::uint16_t>(port), concurrency, found);
        const double floor_s = ((kUnits + concurrency - 1) / concurrency) * std::chrono::duration<double>(kTimeout).count();
        std::printf("247 units, 200 ms, concurrency %2u: %6.2f s (the timeouts alone: %5.2f s; %zu found)\n", concurrency,
                    seconds, floor_s, found);
        const std::string figure = "247 units at 200 ms, concurrency " + std::to_string(concurrency);
        bench::record({"unit_scan", figure, seconds, "s", "the timeouts alone", floor_s,
                       concurrency == 1 ? "< 50 s" : "< 5 s"});
        if (found != 1) {
            std::fprintf(stderr, "expected unit 1 only, found %zu units\n", found);
            return 1;
        }
    }
}
