#pragma once
// A direct parser for the plain texts nearly every request is: ASCII strings with the
// short escapes, integers of up to 18 digits and decimal numbers, at most 100 levels.
// It builds the same Value as the full parser (json::parse), several times faster.
// Anything else, well-formed or not, gives nothing: the full parser then reads it and
// words its errors.
#include <optional>
#include <string_view>

#include "platform/json/value.hpp"

namespace qv::json {

std::optional<Value> parse_plain(std::string_view text);

}  // namespace qv::json
