/*
 * Builds the list of devices to serve from command-line arguments or from a site file's JSON, then
 * checks the list as a whole. Both parsers check one device at a time and stop at the first error;
 * check_site then compares the devices with each other and with the known templates. The two forms
 * differ in what they leave open: an argument may lack a unit and keeps port 0, while a device
 * from a file has a port and a unit once it is read.
 */
#include "app/sim/site.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "platform/json/value.hpp"
#include "platform/user_files.hpp"

namespace qv::sim {

namespace {

// The whole text must be digits: "3x" stops before the end, a sign or a leading space does not
// parse, and a value beyond 64 bits sets ec.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t v = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

// A JSON whole number within [min, max], or nothing.
std::optional<std::uint64_t> json_number(const json::Value& v, std::uint64_t min, std::uint64_t max) {
    // Only the unsigned kind passes, so the string "3" gives nothing, just like a number out of
    // range.
    if (v.kind != json::Value::Kind::Uint || v.uint_value < min || v.uint_value > max) return std::nullopt;
    return v.uint_value;
}

// Indexes count from 0 but messages from 1: index 0 with template pm5560 reads "device 1
// (pm5560)".
std::string device_name(std::size_t index, const SiteDevice& d) {
    std::string out = "device " + std::to_string(index + 1);
    if (!d.template_id.empty()) out += " (" + d.template_id + ")";
    return out;
}

Result<SiteDevice> read_device(const json::Value& v, std::size_t index, const std::string& name) {
    SiteDevice d;
    // Captures d by reference, so a message names the template as soon as it has been stored.
    const auto fail = [&](const std::string& what) { return Err{name + ": " + device_name(index, d) + ": " + what}; };
    if (!v.is_object()) return fail("expected an object {\"template\", \"unit\", \"port\", \"seed\"}");
    // The template first, so that every later error names it.
    if (const auto* t = v.find("template"); t && t->is_string() && !t->string.empty()) d.template_id = t->string;
    for (const auto& [key, value] : v.object) {
        // The parsed object keeps repeated keys, and without this check the last one would
        // silently win.
        if (v.count(key) > 1) return fail("\"" + key + "\" given twice");
        if (key == "template") {
            if (!value.is_string() || value.string.empty()) return fail("\"template\" must be a template id (quorvik-sim --list)");
        } else if (key == "unit") {
            // The range check is what makes the narrowing to eight bits below lossless.
            const auto unit = json_number(value, 1, 247);
            if (!unit) return fail("\"unit\" must be a whole number 1-247");
            d.unit = static_cast<std::uint8_t>(*unit);
        } else if (key == "port") {
            const auto port = json_number(value, 1, 65535);
            if (!port) return fail("\"port\" must be a whole number 1-65535");
            d.port = static_cast<std::uint16_t>(*port);
        } else if (key == "seed") {
            const auto seed = json_number(value, 0, UINT64_MAX);
            if (!seed) return fail("\"seed\" must be a whole number, 0 or more");
            d.seed = *seed;
        } else {
            return fail("unknown field \"" + key + "\" (template, unit, port, seed)");
        }
    }
    if (d.template_id.empty()) return fail("\"template\" is missing");
    // An explicit 0 was refused above, so 0 here can only mean that the field was absent.
    if (d.port == 0) return fail("\"port\" is missing");
    // A device from a file therefore never answers every unit id, even when it is alone on its
    // port.
    if (!d.unit) d.unit = 1;
    return d;
}

}  // namespace

Result<SiteDevice> parse_device_arg(std::string_view text) {
    const auto bad = [&](const std::string& what) { return Err{"--device " + std::string(text) + ": " + what}; };
    SiteDevice d;
    const auto colon = text.find(':');
    // Without a colon the position is npos and substr takes the whole text. Only the first colon
    // splits, so "pm5560:3:4" leaves "3:4", which is no number and is refused, as is the empty
    // unit of "pm5560:".
    d.template_id = std::string(text.substr(0, colon));
    if (d.template_id.empty()) return bad("expected TEMPLATE or TEMPLATE:UNIT");
    if (colon != std::string_view::npos) {
        const auto unit = whole_number(text.substr(colon + 1));
        if (!unit || *unit < 1 || *unit > 247) return bad("the unit after ':' must be 1-247");
        d.unit = static_cast<std::uint8_t>(*unit);
    }
    return d;
}

Result<std::vector<SiteDevice>> parse_site(std::string_view text, const std::string& name) {
    auto doc = json::parse(text);
    if (!doc) return Err{name + ": not JSON: " + doc.error()};
    if (doc->is_object())
        for (const auto& [key, value] : doc->object)
            if (key != "devices") return Err{name + ": unknown field \"" + key + "\" (devices)"};
    // A document that is not an object ends up as a null pointer here, so it gets the same message
    // as a missing or mistyped list.
    const auto* devices = doc->is_object() ? doc->find("devices") : nullptr;
    if (!devices || !devices->is_array())
        return Err{name + ": expected {\"devices\": [{\"template\", \"unit\", \"port\", \"seed\"}, ...]}"};
    if (doc->count("devices") > 1) return Err{name + ": \"devices\" given twice"};
    if (devices->array.empty()) return Err{name + ": \"devices\" is empty"};
    std::vector<SiteDevice> out;
    for (std::size_t i = 0; i < devices->array.size(); ++i) {
        auto d = read_device(devices->array[i], i, name);
        if (!d) return std::move(d).take_error();
        out.push_back(std::move(d).value());
    }
    return out;
}

Result<std::vector<SiteDevice>> read_site_file(const std::string& path) {
    auto text = read_small_file(path, kMaxSiteFileBytes);
    if (!text) return std::move(text).take_error();
    return parse_site(*text, path);
}

Result<void> check_site(const std::vector<SiteDevice>& devices, const std::vector<std::string>& known) {
    // Devices per port, counted before the loop so that the first of several sharing a port is
    // already seen as sharing. Devices from arguments all count under port 0.
    std::map<std::uint16_t, std::size_t> on_port;
    for (const auto& d : devices) ++on_port[d.port];
    std::set<std::pair<std::uint16_t, std::uint8_t>> taken;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& d = devices[i];
        const std::string who = device_name(i, d);
        if (std::find(known.begin(), known.end(), d.template_id) == known.end())
            return Err{who + ": unknown template '" + d.template_id + "' (quorvik-sim --list shows them)"};
        // A device without a unit is accepted only when alone on its port, so it has no unit id to
        // enter in the set.
        if (!d.unit) {
            if (on_port[d.port] > 1) return Err{who + ": name its unit (" + d.template_id + ":1): several devices share the line"};
            continue;
        }
        // The insert fails when the pair is already there: unit 3 twice on port 5020 is refused at
        // the second device, while unit 3 on 5020 and on 5021 passes.
        if (!taken.insert({d.port, *d.unit}).second) {
            const std::string where = d.port ? "port " + std::to_string(d.port) : "the same line";
            return Err{who + ": unit " + std::to_string(*d.unit) + " is taken on " + where + " by an earlier device"};
        }
    }
    return {};
}

}  // namespace qv::sim
