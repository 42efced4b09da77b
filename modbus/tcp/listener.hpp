#pragma once
// The slave's listening socket.
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::modbus {

inline constexpr int kListenBacklog = 128;

// Opens, binds with address reuse (so a port that a stopped slave left a moment ago, with
// connections still in TIME_WAIT, can be taken again) and listens. A failure of any step
// is its socket error text, e.g. "Address already in use".
Result<asio::ip::tcp::acceptor> open_listener(asio::any_io_executor executor, const asio::ip::tcp::endpoint& endpoint);

}  // namespace qv::modbus
