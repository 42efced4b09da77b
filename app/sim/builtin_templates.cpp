/*
 * Reads device templates from the embedded JSON or from a user's file, and lays a list of them out
 * as a text table. Both readers use the same JSON reader for SimDeviceProfile, so a custom
 * template has the form of one entry in the built-in list. Failures come back as error values.
 */
#include "app/sim/builtin_templates.hpp"

#include <algorithm>
#include <array>

#include "modbus/simulator/register_layout.hpp"
#include "modbus/types/json_forms.hpp"
#include "platform/json/read.hpp"
#include "platform/json/value.hpp"
#include "platform/user_files.hpp"

namespace qv::sim {

Result<std::vector<modbus::SimDeviceProfile>> builtin_templates() {
    auto read = json::read_text<std::vector<modbus::SimDeviceProfile>>(kBuiltinTemplatesJson);
    if (!read) return Err{"the built-in templates do not read: " + read.error()};
    return std::move(read).value();
}

std::string template_table(const std::vector<modbus::SimDeviceProfile>& templates) {
    using Row = std::array<std::string, 5>;
    // The header is an ordinary row, so its words count towards the column widths too.
    std::vector<Row> rows{{"ID", "MAKER", "MODEL", "BASE", "REGISTERS"}};
    for (const auto& t : templates)
        rows.push_back({t.id, t.manufacturer, t.model, std::to_string(t.base_address),
                        std::to_string(modbus::required_registers(t) - t.base_address)});
    std::array<std::size_t, 5> width{};
    for (const auto& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());

    std::string out;
    for (const auto& r : rows) {
        for (std::size_t c = 0; c < r.size(); ++c) {
            // Padding fills the column and adds a gap of two: "ID" in a column 6 wide gets 4 + 2
            // spaces. The last column gets none, so lines have no trailing blanks.
            out += r[c];
            if (c + 1 < r.size()) out.append(width[c] - r[c].size() + 2, ' ');
        }
        out += '\n';
    }
    return out;
}

Result<modbus::SimDeviceProfile> read_template_file(const std::string& path) {
    auto text = read_small_file(path, kMaxTemplateFileBytes);
    // A failed read passes on the reader's own error; a failed parse gets the path put in front.
    if (!text) return std::move(text).take_error();
    auto profile = json::read_text<modbus::SimDeviceProfile>(*text);
    if (!profile) return Err{path + ": not a device template: " + profile.error()};
    return std::move(profile).value();
}

}  // namespace qv::sim
