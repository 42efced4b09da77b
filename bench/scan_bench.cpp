// Wall time of a scan of 127.0.0 (254 probes), on loopback only.
//
// Usage: cmake --build <build> --target bench_scan
//    or: <build>/bench/scan_bench [runs]     (default 5)
//
// "refused": nothing listens on the port, every probe is refused at once (target < 50 ms).
// "held":    every host listens with a full accept queue (backlog 0, one connection queued
//            and never accepted), so the kernel drops the probes' handshakes and each probe
//            runs to its 500 ms deadline (target < 600 ms plus the arp run).
// Each is run with no arp program on the path and with a trivial fake one (the cost of
// starting a program); the system's arp is never run, as it may query name servers.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/scan/network_scan.hpp"
#include "app/worker_pool.hpp"
#include "support/bench_result.hpp"
#include "support/scan_helpers.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;

struct Figures {
    double min_ms, median_ms, max_ms;
    std::size_t open;
};

Figures time_scans(qv::WorkerPool& pool, std::uint16_t port, const std::string& search_path, int runs) {
    std::vector<double> ms;
    std::size_t open = 0;
    for (int i = 0; i < runs; ++i) {
        qv::scan::ScanOptions options{qv::scan::kProbeDeadline, search_path};
        const auto t0 = Clock::now();
        std::promise<qv::Result<std::vector<qv::scan::HostReport>>> done;
        asio::co_spawn(
            pool.executor(),
            [&]() -> qv::Task<void> {
                // Made first and awaited by name: README "g++ 12 and coroutines".
                auto scanning = qv::scan::scan_subnet("127.0.0", port, options);
                done.set_value(co_await std::move(scanning));
            },
            asio::detached);
        auto r = done.get_future().get();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!r.ok() || r->size() != 254) {
            std::fprintf(stderr, "scan failed: %s\n", r.ok() ? "wrong count" : r.error().c_str());
            std::exit(1);
        }
        open = std::count_if(r->begin(), r->end(), [](const auto& e) { return e.port_open; });
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back(), open};
}

void report(const char* what, const Figures& f, const char* target) {
    std::printf("%-28s min %7.1f ms  median %7.1f ms  max %7.1f ms  (%zu open)\n", what, f.min_ms, f.median_ms,
                f.max_ms, f.open);
    bench::record({"scan", std::string(what) + ": median", f.median_ms, "ms", "", 0, target});
    bench::record({"scan", std::string(what) + ": max", f.max_ms, "ms", "", 0, target});
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // 254 listeners, 254 queued fillers and 254 probes need more descriptors than some defaults.
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }

    qv::WorkerPool pool;
    qv::test::TempDir no_arp, fake_arp;
    qv::test::write_fake_arp(fake_arp.path(), "printf '%s\\n' 'gw (127.0.0.1) at 00:11:22:33:44:55 [ether] on lo'");

    const std::uint16_t unused = qv::test::unused_port();
    report("refused, no arp", time_scans(pool, unused, no_arp.path(), runs), "< 50 ms");
    report("refused, fake arp", time_scans(pool, unused, fake_arp.path(), runs), "< 50 ms plus the arp run");

    std::vector<std::string> all;
    for (int n = 1; n <= 254; ++n) all.push_back("127.0.0." + std::to_string(n));
    auto listeners = qv::test::listen_on_one_port(all, 0);
    if (listeners.size() != all.size()) {
        std::fprintf(stderr, "could not listen on one port on all of 127.0.0.1-254\n");
        return 1;
    }
    std::vector<std::unique_ptr<tcp::socket>> fillers;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        fillers.push_back(std::make_unique<tcp::socket>(listeners[i]->io()));
        fillers.back()->connect({asio::ip::make_address(all[i]), listeners[i]->port()});
    }
    const std::uint16_t held = listeners[0]->port();
    report("held to deadline, no arp", time_scans(pool, held, no_arp.path(), runs), "< 600 ms");
    report("held to deadline, fake arp", time_scans(pool, held, fake_arp.path(), runs), "< 600 ms plus the arp run");
}
