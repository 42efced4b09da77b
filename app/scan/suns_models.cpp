/*
 * Looks up the SunSpec model tables. A model holds the index and count of its groups, and a group
 * those of its points, so going from an ID to its points is one binary search and two slices of
 * the shared tables, with nothing copied.
 */
#include "app/scan/suns_models.hpp"

#include <algorithm>

namespace qv::sunspec {

// The table must be sorted by ascending ID. The search stops at the first ID not below the wanted
// one, so the equality test is what turns an unknown ID into null.
const ModelDef* find_model(std::uint16_t id) {
    const auto models = all_models();
    const auto it = std::lower_bound(models.begin(), models.end(), id,
                                     [](const ModelDef& m, std::uint16_t wanted) { return m.id < wanted; });
    return it != models.end() && it->id == id ? &*it : nullptr;
}

std::span<const GroupDef> groups_of(const ModelDef& model) {
    return all_groups().subspan(model.first_group, model.group_count);
}

std::span<const PointDef> points_of(const GroupDef& group) {
    return all_points().subspan(group.first_point, group.point_count);
}

// Takes the furthest end, so the points need not be in order: offset 3 with size 2 gives 5. A
// group without points gives 0.
std::uint16_t group_length(const GroupDef& group) {
    unsigned end = 0;
    for (const auto& p : points_of(group)) end = std::max<unsigned>(end, p.offset + p.size);
    return static_cast<std::uint16_t>(end);
}

std::string_view type_text(PointType type) {
    switch (type) {
        case PointType::int16: return "int16";
        case PointType::uint16: return "uint16";
        case PointType::count: return "count";
        case PointType::acc16: return "acc16";
        case PointType::enum16: return "enum16";
        case PointType::bitfield16: return "bitfield16";
        case PointType::pad: return "pad";
        case PointType::int32: return "int32";
        case PointType::uint32: return "uint32";
        case PointType::acc32: return "acc32";
        case PointType::enum32: return "enum32";
        case PointType::bitfield32: return "bitfield32";
        case PointType::ipaddr: return "ipaddr";
        case PointType::int64: return "int64";
        case PointType::uint64: return "uint64";
        case PointType::acc64: return "acc64";
        case PointType::float32: return "float32";
        case PointType::float64: return "float64";
        case PointType::string: return "string";
        case PointType::sunssf: return "sunssf";
        case PointType::ipv6addr: return "ipv6addr";
        case PointType::eui48: return "eui48";
    }
    // Reached only for a value outside the enum.
    return "uint16";
}

}  // namespace qv::sunspec
