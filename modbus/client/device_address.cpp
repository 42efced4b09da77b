#include "modbus/client/device_address.hpp"

#include "modbus/tcp/socket_address.hpp"

namespace qv::modbus {

// The same numeric forms the slave takes for its listen address.
Result<asio::ip::tcp::endpoint> parse_device_address(std::string_view text) {
    auto endpoint = parse_socket_address(text);
    if (!endpoint) return Err{"invalid socket address syntax"};
    return *endpoint;
}

}  // namespace qv::modbus
