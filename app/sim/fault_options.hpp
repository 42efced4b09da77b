#pragma once
// quorvik-sim's --fault KIND=VALUE: delay=200, delay=50-300, drop=0.1,
// exception=CODE[:FUNCTION[:FIRST-LAST]], busy=SECONDS, close-after=N.
#include <string_view>

#include "platform/json/value.hpp"
#include "platform/result.hpp"

namespace qv::sim {

// The sim_fault arguments the option stands for (without the unit), or what is wrong.
Result<Json> parse_fault_option(std::string_view text);

}  // namespace qv::sim
