#include "modbus/link/io_error.hpp"

#include <boost/asio/error.hpp>

namespace qv::modbus {

std::string io_error_text(const boost::system::error_code& ec) {
    if (ec == boost::asio::error::eof) return "Connection closed by peer";
    // The description alone: the errno number means nothing to the person reading it.
    return ec.message();
}

}  // namespace qv::modbus
