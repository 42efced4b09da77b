#include "app/scan/unit_scan.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include <boost/asio/experimental/parallel_group.hpp>

#include "app/scan/probe.hpp"

namespace qv::scan {

namespace {

using Clock = std::chrono::steady_clock;

// A connection is given at least this long to open, whatever the per-request timeout.
constexpr std::chrono::milliseconds kConnectAtLeast{1000};

// What the workers share; they all run on one strand.
struct Sweep {
    UnitScanRequest request;
    unsigned next = 0;
    std::size_t asked = 0;
    std::size_t total = 0;
    std::vector<UnitFound> found;
    std::optional<std::string> failure;
};

Task<std::optional<ScanConnection>> connect(const Sweep& sweep) {
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    const auto wait = std::max(sweep.request.timeout, kConnectAtLeast);
    auto opening = open_connection(socket, sweep.request.host, sweep.request.port, Clock::now() + wait);
    const bool open = co_await std::move(opening);
    if (!open) co_return std::nullopt;
    co_return ScanConnection(std::move(socket));
}

bool should_end(const Sweep& sweep) {
    return sweep.failure || (sweep.request.stop && sweep.request.stop->stopped());
}

// Takes units until none is left; a connection the peer closed is opened again.
Task<void> worker(std::shared_ptr<Sweep> sweep, std::optional<ScanConnection> connection) {
    const auto& request = sweep->request;
    for (;;) {
        if (should_end(*sweep) || sweep->next > request.last) break;
        const auto unit = static_cast<std::uint8_t>(sweep->next++);
        if (!connection || !connection->is_open()) {
            auto opening = connect(*sweep);
            connection = co_await std::move(opening);
            // This worker's connection is gone; the others go on.
            if (!connection) {
                --sweep->next;
                break;
            }
        }
        auto asking = ask_unit(*connection, unit, request.timeout, request.stop);
        UnitAnswer answer = co_await std::move(asking);
        if (answer.kind == UnitAnswer::Kind::stopped) break;
        if (answer.kind == UnitAnswer::Kind::not_modbus) {
            sweep->failure = "The answer from " + request.host + ":" + std::to_string(request.port) +
                             " is not Modbus TCP";
            break;
        }
        if (answer.is_device()) {
            auto naming = identify_unit(*connection, unit, request.timeout, request.stop);
            answer.identity = co_await std::move(naming);
        }
        if (answer.is_device() || answer.kind == UnitAnswer::Kind::gateway)
            sweep->found.push_back({unit, std::move(answer)});
        ++sweep->asked;
        if (request.on_progress) request.on_progress(sweep->asked, sweep->total);
    }
    if (connection) connection->close();
}

Task<std::optional<Result<std::vector<UnitFound>>>> sweep_on_strand(UnitScanRequest request) {
    auto sweep = std::make_shared<Sweep>();
    sweep->request = std::move(request);
    sweep->next = sweep->request.first;
    sweep->total = static_cast<std::size_t>(sweep->request.last - sweep->request.first + 1);

    auto opening = connect(*sweep);
    auto first = co_await std::move(opening);
    if (!first)
        co_return Err{"No connection to " + sweep->request.host + ":" + std::to_string(sweep->request.port) +
                      " within " + std::to_string(std::max(sweep->request.timeout, kConnectAtLeast).count()) + " ms"};

    auto executor = co_await asio::this_coro::executor;
    const unsigned workers =
        std::clamp<unsigned>(sweep->request.concurrency, 1u, static_cast<unsigned>(sweep->total));
    using Worker = decltype(asio::co_spawn(executor, worker(sweep, std::nullopt), asio::deferred));
    std::vector<Worker> running;
    running.reserve(workers);
    running.push_back(asio::co_spawn(executor, worker(sweep, std::move(first)), asio::deferred));
    for (unsigned i = 1; i < workers; ++i)
        running.push_back(asio::co_spawn(executor, worker(sweep, std::nullopt), asio::deferred));
    auto [order, failures] = co_await asio::experimental::make_parallel_group(std::move(running))
                                 .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)order;
    (void)failures;

    if (sweep->failure) co_return Err{*sweep->failure};
    std::sort(sweep->found.begin(), sweep->found.end(),
              [](const UnitFound& a, const UnitFound& b) { return a.unit_id < b.unit_id; });
    co_return std::move(sweep->found);
}

}  // namespace

Task<Result<std::vector<UnitFound>>> scan_units(UnitScanRequest request) {
    if (request.first > request.last)
        co_return Err{"The first unit (" + std::to_string(request.first) + ") is after the last (" +
                      std::to_string(request.last) + ")"};
    // On a strand: the workers share the sweep without locks, and the group's completion
    // cannot free the worker list while its launch loop still walks it (as the subnet scan).
    auto executor = co_await asio::this_coro::executor;
    auto sweeping = sweep_on_strand(std::move(request));
    auto swept = co_await asio::co_spawn(asio::make_strand(executor), std::move(sweeping), asio::use_awaitable);
    co_return std::move(*swept);
}

}  // namespace qv::scan
