#include "app/scan/unit_scan.hpp"

#include <algorithm>
#include <array>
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
    std::vector<std::uint8_t> handed_back;  // taken by a worker that lost its connection
    std::array<std::uint8_t, 256> closes{};  // how often the peer closed instead of answering a unit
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

bool stopped(const Sweep& sweep) { return sweep.request.stop && sweep.request.stop->stopped(); }

bool should_end(const Sweep& sweep) { return sweep.failure || stopped(sweep); }

// The next unit nobody has asked, or nothing when all have been taken.
std::optional<std::uint8_t> take_unit(Sweep& sweep) {
    if (!sweep.handed_back.empty()) {
        const auto unit = sweep.handed_back.back();
        sweep.handed_back.pop_back();
        return unit;
    }
    if (sweep.next > sweep.request.last) return std::nullopt;
    return static_cast<std::uint8_t>(sweep.next++);
}

// Takes units until none is left; a connection the peer closed is opened again. A peer
// that closes instead of answering gets the unit asked once more; twice, and the unit is
// taken as silent. An extra worker whose fresh connections are closed at their first
// request twice in a row ends without charging the units: the peer takes fewer
// connections at once than asked for (as gateways may), and the first worker goes on.
Task<void> worker(std::shared_ptr<Sweep> sweep, std::optional<ScanConnection> connection, bool first) {
    const auto& request = sweep->request;
    int closed_in_row = 0;
    for (;;) {
        if (should_end(*sweep)) break;
        const auto taken = take_unit(*sweep);
        if (!taken) break;
        const std::uint8_t unit = *taken;
        const bool fresh = !connection || !connection->is_open();
        if (fresh) {
            auto opening = connect(*sweep);
            connection = co_await std::move(opening);
            // No connection for this worker (a gateway may take fewer than asked for): the
            // others ask its unit.
            if (!connection) {
                sweep->handed_back.push_back(unit);
                break;
            }
        }
        auto asking = ask_unit(*connection, unit, request.timeout, request.stop);
        UnitAnswer answer = co_await std::move(asking);
        if (answer.kind == UnitAnswer::Kind::stopped) {
            sweep->handed_back.push_back(unit);
            break;
        }
        if (answer.kind == UnitAnswer::Kind::closed) {
            // An extra connection closed at its first request is refused, not the unit.
            if (!first && fresh) {
                sweep->handed_back.push_back(unit);
                if (++closed_in_row >= 2) break;
                continue;
            }
            if (++sweep->closes[unit] < 2) {
                sweep->handed_back.push_back(unit);
                continue;
            }
        } else {
            closed_in_row = 0;
        }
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
    using Worker = decltype(asio::co_spawn(executor, worker(sweep, std::nullopt, false), asio::deferred));
    std::vector<Worker> running;
    running.reserve(workers);
    running.push_back(asio::co_spawn(executor, worker(sweep, std::move(first), true), asio::deferred));
    for (unsigned i = 1; i < workers; ++i)
        running.push_back(asio::co_spawn(executor, worker(sweep, std::nullopt, false), asio::deferred));
    auto [order, failures] = co_await asio::experimental::make_parallel_group(std::move(running))
                                 .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)order;
    (void)failures;
    // Units an extra worker handed back after the others had ended: one worker asks them,
    // as long as it gets on.
    for (;;) {
        if (should_end(*sweep) || sweep->handed_back.empty()) break;
        const std::size_t asked = sweep->asked;
        auto again = worker(sweep, std::nullopt, true);
        co_await std::move(again);
        if (sweep->asked == asked) break;
    }

    if (sweep->failure) co_return Err{*sweep->failure};
    if (!stopped(*sweep) && (!sweep->handed_back.empty() || sweep->next <= sweep->request.last))
        co_return Err{"Lost the connection to " + sweep->request.host + ":" + std::to_string(sweep->request.port) +
                      " after " + std::to_string(sweep->asked) + " of " + std::to_string(sweep->total) +
                      " units, and could not connect again"};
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
