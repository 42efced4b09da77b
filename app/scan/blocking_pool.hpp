#pragma once
// A few threads for work that blocks (running an external program), so that it never
// holds up a worker of the run time.
#include <boost/asio/thread_pool.hpp>

namespace qv::scan {

// Created on first use; lives until the process exits.
boost::asio::thread_pool& blocking_pool();

}  // namespace qv::scan
