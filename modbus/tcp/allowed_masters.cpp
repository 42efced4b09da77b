/*
 * Parses the listed addresses and looks masters up among them; both sides go through
 * plain_address, so the mapped and plain forms of an IPv4 address compare equal.
 */
#include "modbus/tcp/allowed_masters.hpp"

#include <algorithm>

namespace qv::modbus {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    // A blank text becomes empty and then fails to parse, so it is an error, not a skipped entry.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

asio::ip::address plain_address(const asio::ip::address& a) {
    // The is_v6 test comes first because to_v6 throws on an IPv4 address.
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a;
}

Result<AllowedMasters> AllowedMasters::parse(const std::vector<std::string>& texts) {
    AllowedMasters out;
    for (const auto& text : texts) {
        boost::system::error_code ec;
        const auto address = asio::ip::make_address(trimmed(text), ec);
        if (ec) return Err{"Allowed master \"" + text + "\" is not an IP address"};
        out.addresses_.push_back(plain_address(address));
    }
    return out;
}

bool AllowedMasters::admits(const asio::ip::address& master) const {
    if (addresses_.empty()) return true;
    return std::find(addresses_.begin(), addresses_.end(), plain_address(master)) != addresses_.end();
}

}  // namespace qv::modbus
