#pragma once
// The subnet scan: probe the 254 hosts of a subnet at once, name them from the ARP table,
// reachable hosts first.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/scan/probe.hpp"
#include "app/scan/unit_answer.hpp"
#include "modbus/types/records.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::scan {

struct ScanOptions {
    std::chrono::milliseconds deadline = kProbeDeadline;  // per probe
    std::string search_path;                              // where "arp" is looked for
    std::string neighbour_table;                          // the kernel's, or a stand-in
    // The unit an open port is asked at (one holding register at offset 0, then who it
    // is); none: the port is only opened and closed.
    std::optional<std::uint8_t> modbus_unit = 1;
    // Called as each probe ends (from any thread of the executor): probes ended, of all.
    std::function<void(std::size_t probed, std::size_t total)> on_progress;

    // The process's program search path, the usual deadline, the kernel's neighbour table
    // (QUORVIK_NEIGHBOUR_TABLE names another file, for tests).
    static ScanOptions from_environment();
};

// One probed host, and what answered on its open port when the scan asked.
struct HostReport : modbus::ScanResult {
    std::optional<UnitAnswer> answer;
};

// All probes are launched before any is awaited and run on the caller's executor. Then
// the names come from the neighbour table, off the worker threads; only where it cannot
// be read does "arp -a" run instead, and where neither gives a table the log says so. Results keep host order within the open and
// the closed group; a probe that ended abnormally leaves its host out. An open port gets
// its Modbus requests within the same deadline each, so a host's probe ends within four.
Task<Result<std::vector<HostReport>>> scan_subnet(std::string_view subnet, std::uint16_t port,
                                                          ScanOptions options);

}  // namespace qv::scan
