/*
 * Starts a Python Modbus slave and passes two gates before a test may use it: the child reports
 * its port, then a loopback connection to that port succeeds. Only then is port_ set, which is
 * what ready() looks at. Writes come back as text lines on the child's output, and
 * next_reported_write parses them for whichever peer prints that format.
 */
#include "support/pymodbus_slave.hpp"

#include <cstdio>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio.hpp>

namespace qv::test {

namespace {

// The script prints its port once serving; a connection that succeeds proves it.
bool accepts(std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
    return !ec;
}

}  // namespace

PymodbusSlave::PymodbusSlave(const std::string& plan_json, std::uint16_t port_wanted)
    : child_({"/usr/bin/python3", std::string(QV_PEERS_DIR) + "/pymodbus_slave.py", plan_json, "60",
              std::to_string(port_wanted)}) {
    if (!child_.started()) {
        ADD_FAILURE() << "could not start the pymodbus slave";
        return;
    }
    auto line = child_.read_line(std::chrono::seconds(15));
    unsigned port = 0;
    // Read into a wider type so that the range can be checked before the cast: 70000 is refused
    // here, where 16 bits would have turned it into 4464.
    if (!line || std::sscanf(line->c_str(), "listening %u", &port) != 1 || port == 0 || port > 65535) {
        ADD_FAILURE() << "pymodbus slave did not report its port: " << (line ? *line : "(no output)");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!accepts(static_cast<std::uint16_t>(port))) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "pymodbus slave does not accept connections on " << port;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = static_cast<std::uint16_t>(port);
}

std::optional<PymodbusSlave::Write> PymodbusSlave::next_write(std::chrono::milliseconds limit) {
    return next_reported_write(child_, limit);
}

// The line "write 10 1 2" gives kind "write", start 10 and words {1, 2}. Silence until the limit
// gives nothing and records no failure, while a line of another form gives nothing and records
// one.
std::optional<PymodbusSlave::Write> next_reported_write(ChildProcess& peer, std::chrono::milliseconds limit) {
    auto line = peer.read_line(limit);
    if (!line) return std::nullopt;
    std::istringstream in(*line);
    std::string word;
    unsigned v = 0;
    PymodbusSlave::Write w;
    if (!(in >> word) || (word != "write" && word != "coils") || !(in >> v)) {
        ADD_FAILURE() << "unexpected line from the pymodbus slave: " << *line;
        return std::nullopt;
    }
    w.kind = word;
    w.start = static_cast<std::uint16_t>(v);
    while (in >> v) w.words.push_back(static_cast<std::uint16_t>(v));
    return w;
}

}  // namespace qv::test
