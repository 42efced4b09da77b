#pragma once
// The subnet scan: probe the 254 hosts of a subnet at once, name them from the ARP table,
// reachable hosts first.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/scan/probe.hpp"
#include "modbus/types/records.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::scan {

struct ScanOptions {
    std::chrono::milliseconds deadline = kProbeDeadline;  // per probe
    std::string search_path;                              // where "arp" is looked for

    // The process's program search path, the usual deadline.
    static ScanOptions from_environment();
};

// All probes are launched before any is awaited and run on the caller's executor. Then
// "arp -a" runs once, off the worker threads. Results keep host order within the open and
// the closed group; a probe that ended abnormally leaves its host out.
Task<Result<std::vector<modbus::ScanResult>>> scan_subnet(std::string_view subnet, std::uint16_t port,
                                                          ScanOptions options);

}  // namespace qv::scan
