#pragma once
// The device address of a master session: numeric socket addresses only, a session
// never looks a host name up.
#include <string_view>

#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

// "192.168.1.10:502" or "[fe80::1]:502"; the port is decimal, 0..65535. Anything else,
// an IPv6 address without brackets or a host name among it, fails with the reason
// "invalid socket address syntax".
Result<asio::ip::tcp::endpoint> parse_device_address(std::string_view text);

}  // namespace qv::modbus
