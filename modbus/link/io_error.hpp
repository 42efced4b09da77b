#pragma once
// One way of wording a socket error for the page.
#include <string>

#include <boost/system/error_code.hpp>

namespace qv::modbus {

// An error reads as its description, e.g. "Connection refused"; an orderly close by the
// other side reads "Connection closed by peer".
std::string io_error_text(const boost::system::error_code& ec);

}  // namespace qv::modbus
