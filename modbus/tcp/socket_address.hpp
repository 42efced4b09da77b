#pragma once
// The slave's listen address as the page gives it: "a.b.c.d:port" or "[ipv6]:port".
// Only numeric addresses; nothing is looked up.
#include <optional>
#include <string>
#include <string_view>

#include "platform/asio.hpp"

namespace qv::modbus {

// nullopt for anything else: a host name, an IPv6 address without brackets, a missing
// or out-of-range port. A bracketed IPv6 address may carry a numeric scope ("[fe80::1%2]:502").
std::optional<asio::ip::tcp::endpoint> parse_socket_address(std::string_view text);

// "ip:port", or "[ip]:port" for IPv6.
std::string format_socket_address(const asio::ip::tcp::endpoint& endpoint);

}  // namespace qv::modbus
