/*
 * Parses a table name with an optional range of offsets, checking the name first and then the
 * range. The result has both offsets or neither.
 */
#include "app/sim/bulk_options.hpp"

#include <charconv>

#include "modbus/server/slave_area.hpp"

namespace qv::sim {

namespace {
// Reads into a wider type first, so 65536 is refused instead of wrapping to 0. The whole text must
// be digits: "9x" and "" fail.
std::optional<std::uint16_t> offset(std::string_view text) {
    unsigned v = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}
}  // namespace

Result<BulkRange> parse_bulk_range(std::string_view text, bool range_required) {
    const auto colon = text.find(':');
    BulkRange out;
    // Without a colon the position is npos, and substr then takes the whole text.
    out.area = std::string(text.substr(0, colon));
    if (!modbus::area_from_name(out.area)) return Err{"expected a table: holding, input, coil or discrete"};
    if (colon == std::string_view::npos) {
        if (range_required) return Err{"expected TABLE:FIRST-LAST, as holding:0-9"};
        return out;
    }
    const auto range = text.substr(colon + 1);
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return Err{"expected a range FIRST-LAST after the table, as holding:0-9"};
    out.first = offset(range.substr(0, dash));
    // Splits at the first dash, so "0-9-12" leaves "9-12", which offset refuses.
    out.last = offset(range.substr(dash + 1));
    if (!out.first || !out.last) return Err{"expected register offsets 0-65535 in FIRST-LAST"};
    // Equal ends are allowed: "5-5" is one register.
    if (*out.first > *out.last) return Err{"the range's first offset is after its last"};
    return out;
}

}  // namespace qv::sim
