/*
 * Takes a listening socket through open, option, bind and listen, stopping at the first failure,
 * where the acceptor's destructor closes it.
 */
#include "modbus/tcp/listener.hpp"

#include "modbus/link/io_error.hpp"

namespace qv::modbus {

Result<asio::ip::tcp::acceptor> open_listener(asio::any_io_executor executor, const asio::ip::tcp::endpoint& endpoint) {
    asio::ip::tcp::acceptor acceptor(executor);
    boost::system::error_code ec;
    if (acceptor.open(endpoint.protocol(), ec); ec) return Err{io_error_text(ec)};
    // Must be set before bind, which is where address reuse is decided.
    if (acceptor.set_option(asio::socket_base::reuse_address(true), ec); ec) return Err{io_error_text(ec)};
    if (acceptor.bind(endpoint, ec); ec) return Err{io_error_text(ec)};
    if (acceptor.listen(kListenBacklog, ec); ec) return Err{io_error_text(ec)};
    return acceptor;
}

}  // namespace qv::modbus
