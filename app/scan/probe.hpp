#pragma once
// One host of a scan: is a TCP port open on it?
#include <chrono>
#include <cstdint>
#include <string>

#include "modbus/types/records.hpp"
#include "platform/asio.hpp"
#include "platform/deadline.hpp"

namespace qv::scan {

inline constexpr std::chrono::milliseconds kProbeDeadline{500};

// Connects the socket to host:port within the deadline: a numeric address as it is, any
// other text looked up first. False for a refusal, a failed lookup or the deadline.
Task<bool> open_connection(asio::ip::tcp::socket& socket, const std::string& host, std::uint16_t port,
                           Deadline deadline);

// Connects to host:port and closes the connection at once. A numeric address is used as
// it is; any other text is looked up first. Lookup and connect share one deadline, counted
// from the start of the probe; a refusal, a failed lookup or the deadline give port_open
// false. hostname is left empty.
Task<modbus::ScanResult> probe_host(std::string host, std::uint16_t port,
                                    std::chrono::milliseconds deadline = kProbeDeadline);

}  // namespace qv::scan
