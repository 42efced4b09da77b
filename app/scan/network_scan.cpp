#include "app/scan/network_scan.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include <boost/asio/experimental/parallel_group.hpp>
#include <spdlog/spdlog.h>

#include "app/scan/arp_names.hpp"
#include "app/scan/arp_program.hpp"
#include "app/scan/neighbour_table.hpp"
#include "app/scan/subnet.hpp"

namespace qv::scan {

ScanOptions ScanOptions::from_environment() {
    const char* table = std::getenv("QUORVIK_NEIGHBOUR_TABLE");
    ScanOptions options;
    options.search_path = program_search_path();
    options.neighbour_table = table ? table : std::string(kNeighbourTable);
    return options;
}

namespace {

struct Progress {
    std::atomic<std::size_t> probed{0};
    std::size_t total = 0;
    std::function<void(std::size_t, std::size_t)> report;
};

// The port opened, then asked at the unit: one connection for all of it.
Task<HostReport> probe_modbus(std::string host, std::uint16_t port, std::uint8_t unit,
                              std::chrono::milliseconds deadline) {
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    HostReport report;
    report.port_open = co_await open_connection(socket, host, port, std::chrono::steady_clock::now() + deadline);
    report.ip = std::move(host);
    if (!report.port_open) co_return report;
    ScanConnection connection(std::move(socket));
    auto asking = ask_unit(connection, unit, deadline, nullptr);
    UnitAnswer answer = co_await std::move(asking);
    if (answer.is_device()) {
        auto naming = identify_unit(connection, unit, deadline, nullptr);
        answer.identity = co_await std::move(naming);
    }
    connection.close();
    report.answer = std::move(answer);
    co_return report;
}

Task<HostReport> probe_counted(std::string host, std::uint16_t port, std::optional<std::uint8_t> unit,
                               std::chrono::milliseconds deadline, std::shared_ptr<Progress> progress) {
    HostReport result;
    if (unit) {
        // Made first and awaited by name: README "g++ 12 and coroutines".
        auto probing = probe_modbus(std::move(host), port, *unit, deadline);
        result = co_await std::move(probing);
    } else {
        auto probing = probe_host(std::move(host), port, deadline);
        static_cast<modbus::ScanResult&>(result) = co_await std::move(probing);
    }
    const std::size_t done = ++progress->probed;
    if (progress->report) progress->report(done, progress->total);
    co_return result;
}

// The neighbour table's names; the arp program's where the table cannot be read.
Task<NameTable> host_names(const ScanOptions& options, std::string prefix) {
    auto reading = neighbour_names(options.neighbour_table, std::move(prefix));
    auto table = co_await std::move(reading);
    if (table) co_return std::move(*table);
    auto running = run_arp_async(options.search_path);
    const auto arp_output = co_await std::move(running);
    if (arp_output) co_return parse_arp_names(*arp_output);
    spdlog::warn("Scan: no neighbour table could be read ({} is missing and no arp program ran); host names "
                 "stay empty",
                 options.neighbour_table);
    co_return NameTable{};
}

// Optional only because co_spawn's result must be default-constructible; always set.
Task<std::optional<Result<std::vector<HostReport>>>> scan_on_strand(std::string subnet, std::uint16_t port,
                                                                            ScanOptions options,
                                                                            asio::any_io_executor executor) {
    auto hosts = scan_hosts(subnet);
    if (!hosts) co_return std::move(hosts).take_error();

    const std::string prefix = hosts->empty() ? std::string() : hosts->front().substr(0, hosts->front().rfind('.') + 1);
    auto progress = std::make_shared<Progress>();
    progress->total = hosts->size();
    progress->report = options.on_progress;
    using Probe = decltype(asio::co_spawn(executor, probe_counted(std::string(), port, options.modbus_unit, options.deadline, progress),
                                          asio::deferred));
    std::vector<Probe> probes;
    probes.reserve(hosts->size());
    for (auto& host : *hosts)
        probes.push_back(
            asio::co_spawn(executor, probe_counted(std::move(host), port, options.modbus_unit, options.deadline, progress), asio::deferred));

    // The group starts every probe, then completes when the last one has ended; results
    // come back indexed in launch order whatever order they finished in.
    auto [finish_order, failures, probed] =
        co_await asio::experimental::make_parallel_group(std::move(probes))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);

    std::vector<HostReport> results;
    results.reserve(probed.size());
    for (std::size_t i = 0; i < probed.size(); ++i)
        if (!failures[i]) results.push_back(std::move(probed[i]));

    auto naming = host_names(options, prefix);
    const NameTable names = co_await std::move(naming);
    for (auto& r : results) {
        const auto it = names.find(r.ip);
        if (it != names.end() && !it->second.empty()) r.hostname = it->second;
    }

    std::stable_partition(results.begin(), results.end(), [](const HostReport& r) { return r.port_open; });
    co_return results;
}

}  // namespace

Task<Result<std::vector<HostReport>>> scan_subnet(std::string_view subnet, std::uint16_t port,
                                                          ScanOptions options) {
    // The group's launch loop still walks the probe list, which lives in this coroutine's
    // await, when the last probe may already have finished (on another thread, where the
    // caller's executor has several); the group's completion would then resume us there
    // and free the list under the loop. On a strand the completion waits until the
    // launch is over. Probes still run on the caller's executor.
    auto executor = co_await asio::this_coro::executor;
    // Made first and awaited by name: README "g++ 12 and coroutines".
    auto scanning = scan_on_strand(std::string(subnet), port, std::move(options), executor);
    auto scanned = co_await asio::co_spawn(asio::make_strand(executor), std::move(scanning), asio::use_awaitable);
    co_return std::move(*scanned);
}

}  // namespace qv::scan
