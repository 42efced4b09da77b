/*
 * Turns the registers of one SunSpec model into named points with text, raw and scaled values.
 * decode_model looks up the definition by the ID in the first word, decodes the fixed part, then
 * walks the repeating groups with a running start offset. For each point, decode_point tests for
 * the type's "not implemented" value before it converts the words, and applies a scale factor
 * found through the offsets in Place. Those offsets must be refreshed for each repetition before
 * its points are decoded.
 */
#include "app/scan/suns_decode.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>

namespace qv::sunspec {

namespace {

// The first word is the most significant. Beyond four words the earlier ones are shifted out, so
// for long types the result reflects the last 64 bits alone.
std::uint64_t unsigned_of(std::span<const std::uint16_t> w) {
    std::uint64_t v = 0;
    for (auto word : w) v = (v << 16) | word;
    return v;
}

std::int64_t signed_of(std::span<const std::uint16_t> w) {
    const std::uint64_t v = unsigned_of(w);
    const unsigned bits = 16 * static_cast<unsigned>(w.size());
    if (bits >= 64) return static_cast<std::int64_t>(v);
    // Strings and addresses are longer than 64 bits: they have no sign bit to test.
    const std::uint64_t sign = bits >= 1 && bits <= 64 ? std::uint64_t{1} << (bits - 1) : 0;
    // Flipping the sign bit and subtracting it extends the sign from any width: for one word
    // 0xFFFE, 0x7FFE - 0x8000 gives -2.
    return static_cast<std::int64_t>(v ^ sign) - static_cast<std::int64_t>(sign);
}

// The high byte of a word comes first. Zero bytes are dropped wherever they stand, and spaces are
// trimmed at the end only.
std::string text_of(std::span<const std::uint16_t> w) {
    std::string s;
    for (auto word : w)
        for (char c : {static_cast<char>(word >> 8), static_cast<char>(word & 0xFF)})
            if (c) s.push_back(c);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// With bytes set, a word 0x00AB gives "00" and "AB" in lower case with the separator between them;
// without it, the four digits "00ab". Leading zeros stay in both forms.
std::string hex_pairs(std::span<const std::uint16_t> w, char separator, bool bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto word : w) {
        for (int half = 0; half < (bytes ? 2 : 1); ++half) {
            if (!s.empty()) s.push_back(separator);
            const unsigned part = bytes ? (half == 0 ? word >> 8 : word & 0xFF) : word;
            for (int shift = bytes ? 4 : 12; shift >= 0; shift -= 4) s.push_back(digits[(part >> shift) & 0xF]);
        }
    }
    return s;
}

// Whether the words hold the type's "not implemented" value.
bool unimplemented(PointType type, std::span<const std::uint16_t> w) {
    const std::uint64_t v = unsigned_of(w);
    const unsigned bits = 16 * static_cast<unsigned>(w.size());
    // Shifting a 64-bit value by 64 is undefined, so the full width gets its mask directly.
    const std::uint64_t all = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    // Strings and addresses are longer than 64 bits: they have no sign bit to test.
    const std::uint64_t sign = bits >= 1 && bits <= 64 ? std::uint64_t{1} << (bits - 1) : 0;
    switch (type) {
        case PointType::int16:
        case PointType::int32:
        case PointType::int64:
        case PointType::sunssf: return v == sign;
        case PointType::uint16:
        case PointType::count:
        case PointType::enum16:
        case PointType::bitfield16:
        case PointType::uint32:
        case PointType::enum32:
        case PointType::bitfield32:
        case PointType::uint64: return v == all;
        case PointType::acc16:
        case PointType::acc32:
        case PointType::acc64:
        case PointType::ipaddr:
        case PointType::ipv6addr:
        // v holds just the last four words, so a long string that ends in zeros would pass on v
        // alone; every word has to be looked at.
        case PointType::string: return v == 0 && std::all_of(w.begin(), w.end(), [](auto x) { return x == 0; });
        case PointType::eui48: return std::all_of(w.begin(), w.end(), [](auto x) { return x == 0xFFFF; });
        // Any NaN counts, not one particular bit pattern.
        case PointType::float32: return std::isnan(std::bit_cast<float>(static_cast<std::uint32_t>(v)));
        case PointType::float64: return std::isnan(std::bit_cast<double>(v));
        case PointType::pad: return false;
    }
    return false;
}

bool is_signed(PointType t) {
    return t == PointType::int16 || t == PointType::int32 || t == PointType::int64 || t == PointType::sunssf;
}

// A point's scale factor: a number, or a point of the same group repetition, else of the fixed part.
struct ScaleFactor {
    std::optional<int> exponent;
    bool unimplemented = false;
    std::string point;
};

// What a point needs to find its scale factor. Offsets in both maps count from the model's ID
// word, so they index words directly.
struct Place {
    std::span<const std::uint16_t> words;  // the model from ID on
    std::map<std::string, std::uint16_t> fixed_offsets;   // sunssf points of the fixed part
    std::map<std::string, std::uint16_t> group_offsets;   // those of the repetition being decoded
};

// Three outcomes: no factor at all (exponent absent, unimplemented false), a usable exponent, or a
// factor that is named but not available (unimplemented true).
ScaleFactor scale_factor(const PointDef& p, const Place& place) {
    ScaleFactor sf;
    if (!*p.sf) return sf;
    char* end = nullptr;
    const long number = std::strtol(p.sf, &end, 10);
    // The text is a number only if strtol consumed all of it: "-2" is the exponent -2, while a
    // point's name stops the parse early and is looked up instead.
    if (end && *end == 0) {
        sf.exponent = static_cast<int>(number);
        return sf;
    }
    sf.point = p.sf;
    auto at = place.group_offsets.find(p.sf);
    if (at == place.group_offsets.end()) at = place.fixed_offsets.find(p.sf);
    if (at == place.fixed_offsets.end() || at->second >= place.words.size()) {
        sf.unimplemented = true;
        return sf;
    }
    const std::uint16_t word = place.words[at->second];
    if (word == 0x8000) sf.unimplemented = true;
    else sf.exponent = static_cast<std::int16_t>(word);
    return sf;
}

// The caller must have checked that offset + p.size lies within the words, as subspan does not
// check it. Text types return early and get neither a raw value nor a scale.
DecodedPoint decode_point(const PointDef& p, std::uint16_t offset, const std::string& prefix, const Place& place) {
    DecodedPoint d;
    d.name = prefix + p.name;
    d.offset = offset;
    d.type = p.type;
    d.size = p.size;
    d.units = p.units;
    d.writable = p.writable;
    const auto w = place.words.subspan(offset, p.size);
    d.implemented = !unimplemented(p.type, w);
    switch (p.type) {
        case PointType::string: if (d.implemented) d.text = text_of(w); return d;
        case PointType::ipaddr:
            if (d.implemented)
                d.text = std::to_string(w[0] >> 8) + "." + std::to_string(w[0] & 0xFF) + "." +
                         std::to_string(w[1] >> 8) + "." + std::to_string(w[1] & 0xFF);
            return d;
        case PointType::ipv6addr: if (d.implemented) d.text = hex_pairs(w, ':', false); return d;
        // The address is in the last three words of the point; any word before them is left out.
        case PointType::eui48: if (d.implemented) d.text = hex_pairs(w.subspan(w.size() - 3), ':', true); return d;
        case PointType::pad: d.implemented = false; return d;
        default: break;
    }
    double raw = 0;
    if (p.type == PointType::float32) raw = std::bit_cast<float>(static_cast<std::uint32_t>(unsigned_of(w)));
    else if (p.type == PointType::float64) raw = std::bit_cast<double>(unsigned_of(w));
    else raw = is_signed(p.type) ? static_cast<double>(signed_of(w)) : static_cast<double>(unsigned_of(w));
    // A float's NaN is kept out of raw, but an integer's "not implemented" value is stored there,
    // so raw being set does not mean the point is implemented.
    if (p.type == PointType::float32 || p.type == PointType::float64) {
        if (d.implemented) d.raw = raw;
    } else {
        d.raw = raw;
    }
    if (!d.implemented) return d;
    const ScaleFactor sf = scale_factor(p, place);
    d.sf_point = sf.point;
    d.sf = sf.exponent;
    if (sf.unimplemented) {
        // A value whose scale factor the device does not give cannot be read as a quantity.
        d.implemented = false;
        return d;
    }
    // A raw 2304 with exponent -1 becomes 230.4; without a scale factor the number is the raw
    // value.
    d.number = sf.exponent ? raw * std::pow(10.0, *sf.exponent) : raw;
    return d;
}

// start is where this repetition begins in the model: a scale factor at offset 3 of a group
// starting at 30 is found at 33.
std::map<std::string, std::uint16_t> sf_offsets(const GroupDef& group, unsigned start) {
    std::map<std::string, std::uint16_t> out;
    for (const auto& p : points_of(group))
        if (p.type == PointType::sunssf) out[p.name] = static_cast<std::uint16_t>(start + p.offset);
    return out;
}

std::string last_part(const char* path) {
    const std::string s = path;
    const auto dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(dot + 1);
}

// Counts the dots, so a top-level path has depth 0 and a group directly inside it depth 1.
unsigned depth(const char* path) {
    return static_cast<unsigned>(std::count(path, path + std::char_traits<char>::length(path), '.'));
}

}  // namespace

// room is how many repetitions the model's length leaves space for, and it caps every count. The
// length leaves out the ID and length words, hence the + 2: length 48, a fixed part of 10 and
// groups of 20 give (50 - 10) / 20 = 2.
unsigned repetitions(const GroupDef& group, const GroupDef& fixed, std::uint16_t length,
                     std::span<const std::uint16_t> words) {
    const std::uint16_t fixed_end = group_length(fixed);
    const std::uint16_t each = group_length(group);
    if (each == 0) return 0;
    const unsigned room = length + 2u > fixed_end ? (length + 2u - fixed_end) / each : 0;
    char* end = nullptr;
    const long number = std::strtol(group.count, &end, 10);
    // A fixed count of 0 means as many as fit.
    if (end && *end == 0) return number == 0 ? room : std::min<unsigned>(static_cast<unsigned>(number), room);
    // Otherwise count names a point of the fixed part that holds the number; if it is not found,
    // was not read or holds 0xFFFF, there are no repetitions.
    for (const auto& p : points_of(fixed))
        if (group.count == std::string_view(p.name) && p.offset < words.size() && words[p.offset] != 0xFFFF)
            return std::min<unsigned>(words[p.offset], room);
    return 0;
}

DecodedModel decode_model(std::uint16_t address, std::span<const std::uint16_t> words) {
    DecodedModel m;
    m.address = address;
    m.id = words.size() > 0 ? words[0] : 0;
    m.length = words.size() > 1 ? words[1] : 0;
    // Words past the model's stated length belong to whatever follows it. Fewer words than stated
    // are accepted, and points that do not fit are left out.
    if (words.size() > m.length + 2u) words = words.first(m.length + 2u);
    const ModelDef* def = find_model(m.id);
    // An unknown model still reports its address, ID and length, so a caller can step over it.
    if (!def) {
        m.name = "unknown";
        return m;
    }
    m.name = def->name;
    const auto groups = groups_of(*def);
    if (groups.empty()) return m;
    const GroupDef& fixed = groups.front();
    Place place{words, sf_offsets(fixed, 0), {}};
    for (const auto& p : points_of(fixed))
        if (p.offset + p.size <= words.size()) m.points.push_back(decode_point(p, p.offset, "", place));
    // One level of repeating groups after the fixed part (model 160's modules and the
    // like); groups nested in those are left undecoded.
    unsigned start = group_length(fixed);
    for (const auto& group : groups.subspan(1)) {
        if (depth(group.path) != 1) continue;
        const unsigned times = repetitions(group, fixed, m.length, words);
        const std::uint16_t each = group_length(group);
        // start runs on from one group to the next, so the groups are taken to lie one after
        // another in definition order.
        for (unsigned i = 0; i < times; ++i, start += each) {
            place.group_offsets = sf_offsets(group, start);
            // Repetitions are numbered from 1: a path ending in "module" gives "module[1]." before
            // the names of its first repetition.
            const std::string prefix = last_part(group.path) + "[" + std::to_string(i + 1) + "].";
            for (const auto& p : points_of(group))
                if (start + p.offset + p.size <= words.size())
                    m.points.push_back(decode_point(p, static_cast<std::uint16_t>(start + p.offset), prefix, place));
        }
    }
    return m;
}

}  // namespace qv::sunspec
