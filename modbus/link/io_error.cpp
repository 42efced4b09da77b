#include "modbus/link/io_error.hpp"

#include <boost/asio/error.hpp>
#include <fmt/format.h>

namespace qv::modbus {

std::string io_error_text(const boost::system::error_code& ec) {
    if (ec == boost::asio::error::eof) return "Connection closed by peer";
    if (ec.category() == boost::system::system_category())
        return fmt::format("{} (os error {})", ec.message(), ec.value());
    return ec.message();
}

}  // namespace qv::modbus
