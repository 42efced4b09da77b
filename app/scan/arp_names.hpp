#pragma once
// The name table of a scan, read from the output of "arp -a", whose lines look like
//   router (192.168.1.1) at 00:11:22:33:44:55 [ether] on eth0
// with "?" as the name of a host without one.
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv::scan {

// Address text -> name (empty for "?"). The later of two lines for one address wins.
using NameTable = std::unordered_map<std::string, std::string>;

// Empty when the output is not valid UTF-8. Lines without both "(" and ")", or whose first
// ")" comes before the first "(", hold no address and are skipped.
NameTable parse_arp_names(std::string_view output);

}  // namespace qv::scan
