#include "app/sim/template_map.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace qv::sim {

namespace {

using Row = std::array<std::string, 5>;

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string padded(const std::vector<Row>& rows) {
    std::array<std::size_t, 5> width{};
    for (const auto& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
    std::string out;
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t c = 0; c < r.size(); ++c) {
            line += r[c];
            if (c + 1 < r.size()) line.append(width[c] - r[c].size() + 2, ' ');
        }
        // The last column is free text: no padding after it.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + '\n';
    }
    return out;
}

}  // namespace

std::string template_map(const modbus::SimDeviceProfile& profile, MapFormat format) {
    std::vector<Row> rows{{"OFFSET", "NAME", "TYPE", "UNIT", "DESCRIPTION"}};
    std::uint32_t offset = profile.base_address;
    for (const auto& def : profile.registers) {
        rows.push_back({std::to_string(offset), def.name, def.is_counter ? "uint64" : "float32", def.unit, def.description});
        offset += def.is_counter ? 4 : 2;
    }
    if (format == MapFormat::Table) return padded(rows);
    // The page's register-map import reads this header: an offset column holds offsets.
    std::string out = "offset,name,type,unit,description\n";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        out += r[0] + ',' + csv_field(r[1]) + ',' + r[2] + ',' + csv_field(r[3]) + ',' + csv_field(r[4]) + '\n';
    }
    return out;
}

}  // namespace qv::sim
