#pragma once
// One way of wording a socket error for the page.
#include <string>

#include <boost/system/error_code.hpp>

namespace qv::modbus {

// Operating-system errors read "{description} (os error {errno})", e.g.
// "Connection refused (os error 111)"; an orderly close by the other side reads
// "Connection closed by peer"; anything else is its library's description.
std::string io_error_text(const boost::system::error_code& ec);

}  // namespace qv::modbus
