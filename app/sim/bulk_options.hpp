#pragma once
// quorvik-sim's bulk options: --randomise AREA[:FIRST-LAST] and --increment AREA:FIRST-LAST.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace qv::sim {

struct BulkRange {
    std::string area;                    // holding, input, coil or discrete
    std::optional<std::uint16_t> first;  // both or neither: the whole table
    std::optional<std::uint16_t> last;
};

// "holding:0-99" or, when the range may be left out, "input" for the whole table.
Result<BulkRange> parse_bulk_range(std::string_view text, bool range_required);

}  // namespace qv::sim
