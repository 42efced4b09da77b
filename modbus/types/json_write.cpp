// Writers for the records sent to the page. Keys go out in the order the page and
// scripts expect, which is why everything is built on ordered objects.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include <fmt/format.h>

#include "modbus/types/json_forms.hpp"

namespace qv::modbus {

namespace {

// "00 01 0B B7": upper-case hex pairs, one space between; "" for no bytes.
std::string hex_bytes_text(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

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

Json to_json(const TrafficLogEntry& e) {
    Json out = Json::object();
    out["timestamp"] = e.timestamp;
    out["direction"] = to_text(e.direction);
    out["function_code"] = e.function_code;
    out["address"] = e.address;
    out["data"] = e.data;
    out["length"] = e.length;
    out["frame"] = hex_bytes_text(e.frame);
    out["unit_id"] = e.unit_id;
    out["transaction_id"] = e.transaction_id;
    out["medium"] = e.medium;
    out["outcome"] = to_text(e.outcome);
    out["text"] = e.text;
    out["response_us"] = e.response_us;
    return out;
}

Json to_json(const MasterStats& s) {
    Json exceptions = Json::object();
    for (const auto& [code, n] : s.exceptions) exceptions[fmt::format("{:02X}", code)] = n;
    const auto& t = s.response_us;
    return Json{{"requests", s.requests},     {"responses", s.responses}, {"exceptions", std::move(exceptions)},
                {"timeouts", s.timeouts},     {"errors", s.errors},       {"retries", s.retries},
                {"reconnects", s.reconnects},
                {"response_us",
                 {{"min", t.min}, {"mean", t.mean}, {"max", t.max}, {"p50", t.p50}, {"p95", t.p95}, {"p99", t.p99}}}};
}

Json to_json(const SlaveLogEntry& e) {
    Json out = Json::object();
    out["timestamp"] = e.timestamp;
    out["function_code"] = e.function_code;
    out["address"] = e.address;
    out["quantity"] = e.quantity;
    out["message"] = e.message;
    out["kind"] = to_text(e.kind);
    out["unit_id"] = e.unit_id;
    return out;
}

Json to_json(const ReadFailure& f) {
    return Json{{"kind", to_text(f.kind)}, {"code", f.code},       {"function", f.function}, {"address", f.address},
                {"count", f.count},        {"unit_id", f.unit_id}, {"text", f.text}};
}

Json to_json(const ScanResult& r) {
    Json out = Json::object();
    out["ip"] = r.ip;
    out["port_open"] = r.port_open;
    out["hostname"] = r.hostname ? Json(*r.hostname) : Json(nullptr);
    return out;
}

Json to_json(const SimRegisterDef& d) {
    Json out = Json::object();
    out["name"] = d.name;
    out["unit"] = d.unit;
    out["description"] = d.description;
    out["initial"] = number(d.initial);
    out["min"] = number(d.min);
    out["max"] = number(d.max);
    out["drift"] = number(d.drift);
    out["isCounter"] = d.is_counter;
    out["counterRate"] = number(d.counter_rate);
    out["locked"] = d.locked;
    return out;
}

Json to_json(const SimDeviceProfile& p) {
    Json out = Json::object();
    out["id"] = p.id;
    out["manufacturer"] = p.manufacturer;
    out["model"] = p.model;
    out["description"] = p.description;
    out["baseAddress"] = p.base_address;
    Json regs = Json::array();
    for (const auto& d : p.registers) regs.push_back(to_json(d));
    out["registers"] = std::move(regs);
    return out;
}

}  // namespace qv::modbus
