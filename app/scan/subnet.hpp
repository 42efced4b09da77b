#pragma once
// Which hosts a scan of a subnet probes.
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace qv::scan {

inline constexpr const char* kInvalidSubnet = "Invalid subnet, expected e.g. 192.168.1";

// The 254 addresses base.1 .. base.254, where base is the first three dot-separated parts
// of `subnet`, taken as written (later parts are ignored). Fewer than three parts fail.
Result<std::vector<std::string>> scan_hosts(std::string_view subnet);

}  // namespace qv::scan
