#pragma once
// An independent Modbus TCP slave (Debian's pymodbus) holding known values, started on
// a port the system picks on 127.0.0.1. See tests/peers/pymodbus_slave.py for the plan.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace qv::test {

class PymodbusSlave {
public:
    // plan_json: {"holding": [...], "input": [...]} as the peer script reads it.
    // port 0: one the system picks. A given port must be free (pymodbus hangs on a busy one).
    explicit PymodbusSlave(const std::string& plan_json, std::uint16_t port = 0);

    // False (with a test failure already recorded) when the slave did not come up in time.
    bool ready() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    // SIGKILL: the system closes its connections, as when a device loses power or crashes.
    void kill() { child_.kill(); }

    // One write the slave received: its start and its words (bits for "coils").
    struct Write {
        std::uint16_t start = 0;
        std::vector<std::uint16_t> words;
        std::string kind = "write";  // "write" (registers) or "coils"
        bool operator==(const Write&) const = default;
    };
    // The next write it reports, or nothing after the limit.
    std::optional<Write> next_write(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    ChildProcess child_;
    std::uint16_t port_ = 0;
};

// The next "write START W1 W2 ..." line of a pymodbus peer, or nothing after the limit.
std::optional<PymodbusSlave::Write> next_reported_write(ChildProcess& peer, std::chrono::milliseconds limit);

}  // namespace qv::test
