#pragma once
// The SunSpec information models (data/suns/points.tsv, generated into
// suns_models_data.cpp): each model's groups, each group's points.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qv::sunspec {

enum class PointType {
    int16, uint16, count, acc16, enum16, bitfield16, pad, int32, uint32, acc32, enum32, bitfield32, ipaddr,
    int64, uint64, acc64, float32, float64, string, sunssf, ipv6addr, eui48,
};

struct PointDef {
    const char* name;
    std::uint16_t offset;  // registers from the start of its group
    std::uint16_t size;    // registers
    PointType type;
    const char* sf;        // the scale-factor point's name, a number, or empty
    const char* units;
    bool writable;
};

struct GroupDef {
    const char* path;   // "mppt" is the model's fixed part, "mppt.module" a repeating group
    const char* count;  // "1" for the fixed part; "0": repeats to fill the model; else a number or a point's name
    std::uint32_t first_point;
    std::uint32_t point_count;
};

struct ModelDef {
    std::uint16_t id;
    const char* name;
    std::uint32_t first_group;
    std::uint32_t group_count;
};

std::span<const ModelDef> all_models();
std::span<const GroupDef> all_groups();
std::span<const PointDef> all_points();

const ModelDef* find_model(std::uint16_t id);
std::span<const GroupDef> groups_of(const ModelDef& model);
std::span<const PointDef> points_of(const GroupDef& group);
// Registers one repetition of the group spans (its last point's end).
std::uint16_t group_length(const GroupDef& group);

std::string_view type_text(PointType type);

}  // namespace qv::sunspec
