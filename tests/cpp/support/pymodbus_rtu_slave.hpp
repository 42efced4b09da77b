#pragma once
// An independent Modbus RTU slave (pymodbus's serial server) on one end of a socat
// pseudo-terminal pair; the program under test opens the other end. See
// tests/peers/pymodbus_rtu_slave.py for the plan it serves.
#include <chrono>
#include <string>

#include "support/child_process.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/pymodbus_slave.hpp"

namespace qv::test {

class PymodbusRtuSlave {
public:
    explicit PymodbusRtuSlave(const std::string& plan_json);

    // False (with a test failure already recorded) when the slave did not come up.
    bool ready() const { return ready_; }
    // The port our side opens.
    std::string port() const { return link_.ours(); }

    std::optional<PymodbusSlave::Write> next_write(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return next_reported_write(child_, limit);
    }

private:
    SocatLink link_;
    ChildProcess child_;
    bool ready_ = false;
};

}  // namespace qv::test
