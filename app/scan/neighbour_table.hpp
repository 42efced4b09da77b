#pragma once
// Host names for a scan from the kernel's neighbour table, read directly: /proc/net/arp
// lists the hosts this machine has talked to,
//   IP address       HW type     Flags       HW address            Mask     Device
//   192.168.1.1      0x1         0x2         00:11:22:33:44:55     *        eth0
// and the system's resolver (hosts file, DNS) names them, as the arp program would.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/scan/arp_names.hpp"
#include "platform/asio.hpp"

namespace qv::scan {

inline constexpr std::string_view kNeighbourTable = "/proc/net/arp";

// Addresses of the complete entries (flags other than 0x0), in table order; the header
// and lines of fewer than four fields are skipped.
std::vector<std::string> parse_neighbour_table(std::string_view text);

// The resolver's name for a numeric IPv4 address, or empty.
std::string name_of_address(const std::string& ip);

// Names of the table's complete entries whose address starts with `prefix`, resolved on
// the blocking pool; nullopt when the table cannot be read.
Task<std::optional<NameTable>> neighbour_names(std::string table_path, std::string prefix);

}  // namespace qv::scan
