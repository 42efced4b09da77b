/*
 * Starts the Python slave on the far terminal of a socat link and sets ready_ only once the child
 * prints "serving".
 */
#include "support/pymodbus_rtu_slave.hpp"

#include <gtest/gtest.h>

namespace qv::test {

// link_ is declared before child_, so it is built before its path is used here and outlives the
// child.
PymodbusRtuSlave::PymodbusRtuSlave(const std::string& plan_json)
    : child_({"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/pymodbus_rtu_slave.py", link_.theirs(), plan_json,
              "60"}) {
    if (!link_.ok()) return;
    if (!child_.started()) {
        ADD_FAILURE() << "could not start the pymodbus RTU slave";
        return;
    }
    auto line = child_.read_line(std::chrono::seconds(15));
    if (!line || *line != "serving") {
        ADD_FAILURE() << "pymodbus RTU slave did not come up: " << (line ? *line : "(no output)");
        return;
    }
    ready_ = true;
}

}  // namespace qv::test
