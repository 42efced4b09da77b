/*
 * Converts between numeric socket address text and Asio endpoints. Parsing cuts the port off
 * first, then reads a bracketed host as IPv6 and one without brackets as IPv4; whichever step
 * fails, the result is nullopt.
 */
#include "modbus/tcp/socket_address.hpp"

#include <charconv>
#include <cstdint>

#include <arpa/inet.h>

namespace qv::modbus {

namespace {

// Decimal digits only, no sign, no spaces.
template <typename T>
std::optional<T> parse_decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    T v{};
    // from_chars reports a value too large for T as an error, so as a port "65535" passes and
    // "65536" is refused.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// inet_pton wants a terminated string; addresses are short.
template <int Family, typename Bytes>
bool to_bytes(std::string_view text, Bytes& out) {
    // At most 63 characters, which leaves room in buf for the terminator.
    if (text.empty() || text.size() >= 64) return false;
    char buf[64];
    text.copy(buf, text.size());
    buf[text.size()] = '\0';
    return ::inet_pton(Family, buf, out.data()) == 1;
}

}  // namespace

std::optional<asio::ip::tcp::endpoint> parse_socket_address(std::string_view text) {
    // The last colon, since an IPv6 host has its own: "[::1]:502" splits into "[::1]" and "502".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto port = parse_decimal<std::uint16_t>(text.substr(colon + 1));
    if (!port) return std::nullopt;
    std::string_view host = text.substr(0, colon);

    if (!host.empty() && host.front() == '[') {
        if (host.size() < 2 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
        unsigned long scope = 0;
        // The scope is taken off before inet_pton, which does not accept one: "fe80::1%2" becomes
        // scope 2 and "fe80::1". An empty scope after the percent sign is refused.
        if (const auto pct = host.find('%'); pct != std::string_view::npos) {
            const auto s = parse_decimal<std::uint32_t>(host.substr(pct + 1));
            if (!s) return std::nullopt;
            scope = *s;
            host = host.substr(0, pct);
        }
        asio::ip::address_v6::bytes_type bytes{};
        if (!to_bytes<AF_INET6>(host, bytes)) return std::nullopt;
        return asio::ip::tcp::endpoint(asio::ip::address_v6(bytes, scope), *port);
    }

    // glibc's inet_pton takes exactly four decimal parts without leading zeros.
    asio::ip::address_v4::bytes_type bytes{};
    // An IPv6 address without brackets fails here, as does an empty host (":502").
    if (!to_bytes<AF_INET>(host, bytes)) return std::nullopt;
    return asio::ip::tcp::endpoint(asio::ip::address_v4(bytes), *port);
}

std::string format_socket_address(const asio::ip::tcp::endpoint& endpoint) {
    const auto a = endpoint.address();
    const std::string port = std::to_string(endpoint.port());
    if (a.is_v6()) return "[" + a.to_string() + "]:" + port;
    return a.to_string() + ":" + port;
}

}  // namespace qv::modbus
