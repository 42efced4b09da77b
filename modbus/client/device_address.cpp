#include "modbus/client/device_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace qv::modbus {

namespace {

Err syntax() { return Err{"invalid socket address syntax"}; }

bool parse_port(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    unsigned v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    if (v > 65535) return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

}  // namespace

Result<asio::ip::tcp::endpoint> parse_device_address(std::string_view text) {
    std::string host;
    std::string_view port_text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return syntax();
        host.assign(text.substr(1, close - 1));
        port_text = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return syntax();
        host.assign(text.substr(0, colon));
        port_text = text.substr(colon + 1);
    }
    std::uint16_t port = 0;
    if (!parse_port(port_text, port)) return syntax();

    // inet_pton is strict: four dotted decimal parts without leading zeros, or the
    // textual IPv6 forms; it never resolves a name.
    if (text.front() == '[') {
        // A numeric zone index may follow the address ("fe80::1%2").
        std::string addr = host;
        unsigned long scope = 0;
        if (auto pct = host.find('%'); pct != std::string::npos) {
            const std::string zone = host.substr(pct + 1);
            if (zone.empty() || zone.find_first_not_of("0123456789") != std::string::npos || zone.size() > 9)
                return syntax();
            scope = std::stoul(zone);
            addr = host.substr(0, pct);
        }
        in6_addr raw{};
        if (::inet_pton(AF_INET6, addr.c_str(), &raw) != 1) return syntax();
        asio::ip::address_v6::bytes_type bytes;
        std::copy(std::begin(raw.s6_addr), std::end(raw.s6_addr), bytes.begin());
        return asio::ip::tcp::endpoint(asio::ip::address_v6(bytes, static_cast<asio::ip::scope_id_type>(scope)),
                                       port);
    }
    in_addr raw{};
    if (::inet_pton(AF_INET, host.c_str(), &raw) != 1) return syntax();
    return asio::ip::tcp::endpoint(asio::ip::address_v4(ntohl(raw.s_addr)), port);
}

}  // namespace qv::modbus
