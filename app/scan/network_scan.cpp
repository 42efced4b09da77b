#include "app/scan/network_scan.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>

#include <boost/asio/experimental/parallel_group.hpp>

#include "app/scan/arp_names.hpp"
#include "app/scan/arp_program.hpp"
#include "app/scan/subnet.hpp"

namespace qv::scan {

ScanOptions ScanOptions::from_environment() { return ScanOptions{kProbeDeadline, program_search_path()}; }

namespace {

// Optional only because co_spawn's result must be default-constructible; always set.
Task<std::optional<Result<std::vector<modbus::ScanResult>>>> scan_on_strand(std::string subnet, std::uint16_t port,
                                                                            ScanOptions options,
                                                                            asio::any_io_executor executor) {
    auto hosts = scan_hosts(subnet);
    if (!hosts) co_return std::move(hosts).take_error();

    using Probe = decltype(asio::co_spawn(executor, probe_host(std::string(), port), asio::deferred));
    std::vector<Probe> probes;
    probes.reserve(hosts->size());
    for (auto& host : *hosts)
        probes.push_back(asio::co_spawn(executor, probe_host(std::move(host), port, options.deadline), asio::deferred));

    // The group starts every probe, then completes when the last one has ended; results
    // come back indexed in launch order whatever order they finished in.
    auto [finish_order, failures, probed] =
        co_await asio::experimental::make_parallel_group(std::move(probes))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);

    std::vector<modbus::ScanResult> results;
    results.reserve(probed.size());
    for (std::size_t i = 0; i < probed.size(); ++i)
        if (!failures[i]) results.push_back(std::move(probed[i]));

    const auto arp_output = co_await run_arp_async(std::move(options.search_path));
    const NameTable names = arp_output ? parse_arp_names(*arp_output) : NameTable{};
    for (auto& r : results) {
        const auto it = names.find(r.ip);
        if (it != names.end() && !it->second.empty()) r.hostname = it->second;
    }

    std::stable_partition(results.begin(), results.end(), [](const modbus::ScanResult& r) { return r.port_open; });
    co_return results;
}

}  // namespace

Task<Result<std::vector<modbus::ScanResult>>> scan_subnet(std::string_view subnet, std::uint16_t port,
                                                          ScanOptions options) {
    // The group's launch loop still walks the probe list, which lives in this coroutine's
    // await, when the last probe may already have finished (on another thread, where the
    // caller's executor has several); the group's completion would then resume us there
    // and free the list under the loop. On a strand the completion waits until the
    // launch is over. Probes still run on the caller's executor.
    auto executor = co_await asio::this_coro::executor;
    auto scanned = co_await asio::co_spawn(asio::make_strand(executor),
                                           scan_on_strand(std::string(subnet), port, std::move(options), executor),
                                           asio::use_awaitable);
    co_return std::move(*scanned);
}

}  // namespace qv::scan
