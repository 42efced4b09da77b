// Writers for the values sent to the page (the records are written by their field
// tables, json_records.cpp).
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include <fmt/format.h>

#include "modbus/types/json_forms.hpp"

namespace qv::modbus {

namespace {

// JSON has no NaN or infinity; a value that is not a number goes out as null.
Json number(double x) {
    if (!std::isfinite(x)) return nullptr;
    return x;
}

// A single-precision payload is written through its own shortest text, so that
// 1.1f goes out as 1.1 rather than 1.100000023841858; it reads back as the same float.
Json number(float x) {
    if (!std::isfinite(x)) return nullptr;
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, x);
    if (ec != std::errc{}) return static_cast<double>(x);
    *end = '\0';
    return std::strtod(buf, nullptr);
}

}  // namespace

Json to_json(const ModbusValue& v) {
    static constexpr const char* kNames[] = {"Uint16", "Int16", "Int32", "Float32", "Float64", "Int64", "UInt64"};
    // Built as a one-member object directly: a poll's reply holds one per tag.
    Json::object_t member;
    member.reserve(1);
    std::visit(
        [&](auto payload) {
            using T = decltype(payload);
            if constexpr (std::is_floating_point_v<T>) {
                member.emplace_back(kNames[v.index()], number(payload));
            } else if constexpr (sizeof(T) == 8) {
                member.emplace_back(kNames[v.index()], std::to_string(payload));
            } else {
                member.emplace_back(kNames[v.index()], payload);
            }
        },
        v);
    return Json(std::move(member));
}

Json to_json(const std::vector<ModbusValue>& values) {
    Json out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(values.size());
    for (const auto& v : values) items.push_back(to_json(v));
    return out;
}

Json to_json(const std::vector<ModbusValue>& values, const std::vector<std::vector<std::uint16_t>>& words) {
    Json out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        Json::object_t item;
        item.reserve(2);
        item.emplace_back("value", to_json(values[i]));
        item.emplace_back("words", i < words.size() ? Json(words[i]) : Json::array());
        items.emplace_back(std::move(item));
    }
    return out;
}

}  // namespace qv::modbus
