#include "app/scan/blocking_pool.hpp"

namespace qv::scan {

boost::asio::thread_pool& blocking_pool() {
    // Two scans may run at once; more threads would only sit idle.
    static boost::asio::thread_pool pool(2);
    return pool;
}

}  // namespace qv::scan
