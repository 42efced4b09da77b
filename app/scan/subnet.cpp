#include "app/scan/subnet.hpp"

namespace qv::scan {

Result<std::vector<std::string>> scan_hosts(std::string_view subnet) {
    // The end of the third part: the third "." or the end of the text. Empty parts count.
    std::size_t end = 0;
    int parts = 1;
    for (; end < subnet.size(); ++end) {
        if (subnet[end] != '.') continue;
        if (parts == 3) break;
        ++parts;
    }
    if (parts < 3) return Err{kInvalidSubnet};

    const std::string base(subnet.substr(0, end));
    std::vector<std::string> hosts;
    hosts.reserve(254);
    for (int n = 1; n <= 254; ++n) hosts.push_back(base + "." + std::to_string(n));
    return hosts;
}

}  // namespace qv::scan
