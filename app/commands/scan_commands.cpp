#include "app/commands/scan_commands.hpp"

#include "app/scan/network_scan.hpp"
#include "app/scan/range_probe.hpp"
#include "app/scan/unit_scan.hpp"
#include "app/scan/word_order_guess.hpp"

namespace qv::commands {

namespace {

// A host's entry: the probe's record, then what answered on its open port.
Json host_json(const scan::HostReport& r, std::uint8_t unit, std::chrono::milliseconds deadline) {
    Json out = modbus::to_json(static_cast<const modbus::ScanResult&>(r));
    const auto& a = r.answer;
    out["answer"] = a ? Json(scan::kind_text(a->kind)) : Json(nullptr);
    out["code"] = a && a->code ? Json(a->code) : Json(nullptr);
    out["identity"] = a ? scan::identity_json(a->identity) : Json(nullptr);
    out["summary"] = a ? Json(scan::describe(*a, unit, deadline)) : Json(nullptr);
    return out;
}

Json ranges_json(const std::vector<scan::OffsetRange>& ranges) {
    Json out = Json::array();
    for (const auto& r : ranges) out.push_back(Json{{"first", r.first}, {"last", r.last}});
    return out;
}

// Limits a user would reach by a slip of the keyboard, named in their words.
constexpr std::uint32_t kTimeoutMin = 20, kTimeoutMax = 60000;
constexpr std::uint32_t kConcurrencyMax = 64;

std::optional<std::string> timeout_problem(std::uint32_t ms) {
    if (ms < kTimeoutMin || ms > kTimeoutMax)
        return "The timeout is " + std::to_string(kTimeoutMin) + " to " + std::to_string(kTimeoutMax) + " ms, not " +
               std::to_string(ms);
    return std::nullopt;
}

}  // namespace

Task<CommandResult> scan_network(CommandContext& ctx, std::string subnet, std::uint16_t port,
                                 Optional<std::uint8_t> unit_id) {
    auto options = scan::ScanOptions::from_environment();
    const std::uint8_t unit = unit_id.value_or(1);
    options.modbus_unit = unit;
    // One event per probe that ends: 254 at most per scan.
    options.on_progress = [&events = ctx.events](std::size_t probed, std::size_t total) {
        events.emit(kScanProgressEvent, Json{{"probed", probed}, {"total", total}});
    };
    const auto deadline = options.deadline;
    auto scanning = scan::scan_subnet(subnet, port, std::move(options));
    auto found = co_await std::move(scanning);
    if (!found) co_return std::move(found).take_error();
    Json out = Json::array();
    for (const auto& r : *found) out.push_back(host_json(r, unit, deadline));
    co_return out;
}

Task<CommandResult> scan_units(CommandContext& ctx, std::string host, std::uint16_t port, Optional<std::uint8_t> first,
                               Optional<std::uint8_t> last, Optional<std::uint32_t> timeout_ms,
                               Optional<std::uint32_t> concurrency) {
    scan::UnitScanRequest request;
    request.host = std::move(host);
    request.port = port;
    request.first = first.value_or(1);
    request.last = last.value_or(247);
    const std::uint32_t ms = timeout_ms.value_or(200);
    if (auto problem = timeout_problem(ms)) co_return Err{*problem};
    request.timeout = std::chrono::milliseconds(ms);
    request.concurrency = concurrency.value_or(1);
    if (request.concurrency < 1 || request.concurrency > kConcurrencyMax)
        co_return Err{"Concurrency is 1 to " + std::to_string(kConcurrencyMax) + ", not " +
                      std::to_string(request.concurrency)};
    const auto stop = ctx.state.scans->start();
    request.stop = stop.get();
    // One event per unit asked: 256 at most per scan.
    request.on_progress = [&events = ctx.events](std::size_t asked, std::size_t total) {
        events.emit(kScanProgressEvent, Json{{"scan", "units"}, {"probed", asked}, {"total", total}});
    };
    const auto timeout = request.timeout;
    auto scanning = scan::scan_units(std::move(request));
    auto found = co_await std::move(scanning);
    if (!found) co_return std::move(found).take_error();
    Json out = Json::array();
    for (const auto& f : *found)
        out.push_back(Json{{"unit_id", f.unit_id},
                           {"answer", scan::kind_text(f.answer.kind)},
                           {"code", f.answer.code ? Json(f.answer.code) : Json(nullptr)},
                           {"identity", scan::identity_json(f.answer.identity)},
                           {"summary", scan::describe(f.answer, f.unit_id, timeout)}});
    co_return out;
}

Task<CommandResult> scan_cancel(CommandContext& ctx) {
    co_return Json{{"cancelled", ctx.state.scans->stop_all()}};
}

Task<CommandResult> probe_ranges(CommandContext& ctx, std::string host, std::uint16_t port,
                                 Optional<std::uint8_t> unit_id, Optional<std::string> area, std::uint16_t first,
                                 std::uint16_t last, Optional<std::uint32_t> max_requests,
                                 Optional<std::uint32_t> timeout_ms) {
    scan::RangeProbeRequest request;
    request.host = std::move(host);
    request.port = port;
    request.unit = unit_id.value_or(1);
    const std::string area_name = area.value_or("holding");
    request.function = scan::area_function(area_name);
    if (request.function == 0)
        co_return Err{"Unknown area \"" + area_name + "\": holding, input, coil or discrete"};
    request.first = first;
    request.last = last;
    request.max_requests = max_requests.value_or(64);
    if (request.max_requests < 1 || request.max_requests > 10000)
        co_return Err{"The request budget is 1 to 10000, not " + std::to_string(request.max_requests)};
    const std::uint32_t ms = timeout_ms.value_or(1000);
    if (auto problem = timeout_problem(ms)) co_return Err{*problem};
    request.timeout = std::chrono::milliseconds(ms);
    const auto stop = ctx.state.scans->start();
    request.stop = stop.get();
    auto probing = scan::probe_ranges(std::move(request));
    auto map = co_await std::move(probing);
    if (!map) co_return std::move(map).take_error();
    co_return Json{{"ranges", ranges_json(map->answered)},
                   {"unprobed", ranges_json(map->unprobed)},
                   {"requests", map->requests},
                   {"cancelled", map->stopped}};
}

Task<CommandResult> guess_word_order(CommandContext&, WordSamples words, Optional<modbus::RegisterType> type) {
    auto ranking = scan::guess_word_order(words.polls, type.value);
    if (!ranking) co_return std::move(ranking).take_error();
    Json out = Json::array();
    for (const auto& g : *ranking)
        out.push_back(Json{{"type", modbus::to_text(g.type)},
                           {"order", modbus::to_text(g.order)},
                           {"value", std::isfinite(g.value) ? Json(g.value) : Json(nullptr)},
                           {"score", g.score},
                           {"reason", g.reason},
                           {"best", g.best}});
    co_return out;
}

}  // namespace qv::commands

namespace qv::json {

Result<commands::WordSamples> Read<commands::WordSamples>::from(const Value& v) {
    // Words of one poll, or a list of polls.
    if (v.is_array() && !v.array.empty() && v.array.front().is_array()) {
        auto polls = read<std::vector<std::vector<std::uint16_t>>>(v);
        if (!polls) return std::move(polls).take_error();
        return commands::WordSamples{std::move(polls).value()};
    }
    auto words = read<std::vector<std::uint16_t>>(v);
    if (!words) return std::move(words).take_error();
    return commands::WordSamples{{std::move(words).value()}};
}

}  // namespace qv::json
