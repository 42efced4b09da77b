/*
 * Runs a SunSpec discovery against one TCP device and turns the models found into JSON. The
 * command fills a request, registers a stop handle with the scans state, awaits the discovery and
 * then nests each model's points under it. A failed discovery passes its error on unchanged.
 */
#include "app/commands/suns_commands.hpp"

#include <cmath>

#include "app/scan/suns_discovery.hpp"

namespace qv::commands {

namespace {

// Whole numbers as integers, so that a count or an enum reads as one.
Json number_json(double v) {
    // Below 9.0e15, which is under 2^53, a whole double converts to int64 exactly: 230.0 goes out
    // as 230, while 230.5 stays a double. NaN and infinity have no JSON form and become null.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.0e15) return Json(static_cast<std::int64_t>(v));
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

Json point_json(const sunspec::DecodedPoint& p) {
    // An implemented point without text must carry a number, as it is dereferenced unchecked.
    Json value = p.implemented ? (p.text ? Json(*p.text) : number_json(*p.number)) : Json("n/a");
    return Json{{"name", p.name},
                {"value", value},
                {"units", p.units},
                {"raw", p.raw ? number_json(*p.raw) : Json(nullptr)},
                {"implemented", p.implemented},
                {"offset", p.offset},
                {"size", p.size},
                {"type", std::string(sunspec::type_text(p.type))},
                {"sf", p.sf ? Json(*p.sf) : Json(nullptr)},
                {"sf_point", p.sf_point.empty() ? Json(nullptr) : Json(p.sf_point)},
                {"writable", p.writable}};
}

}  // namespace

Task<CommandResult> sunspec_discover(CommandContext& ctx, std::string host, std::uint16_t port,
                                     Optional<std::uint8_t> unit_id, Optional<bool> try_units) {
    sunspec::TcpDiscoveryRequest request;
    request.host = std::move(host);
    request.port = port;
    request.unit = unit_id.value_or(1);
    request.try_units = try_units.value_or(false);
    // The request holds only a raw pointer, so this owner stays in the coroutine's frame until the
    // discovery has ended.
    const auto stop = ctx.state.scans->start();
    request.stop = stop.get();
    auto discovering = sunspec::discover_over_tcp(std::move(request));
    auto found = co_await std::move(discovering);
    if (!found) co_return std::move(found).take_error();
    Json models = Json::array();
    for (const auto& m : found->models) {
        Json points = Json::array();
        for (const auto& p : m.points) points.push_back(point_json(p));
        models.push_back(Json{{"id", m.id}, {"name", m.name}, {"address", m.address}, {"length", m.length},
                              {"points", std::move(points)}});
    }
    co_return Json{{"base", found->base}, {"unit_id", found->unit}, {"models", std::move(models)}};
}

}  // namespace qv::commands
