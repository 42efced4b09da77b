#pragma once
// Running the system's "arp -a" for the name table of a scan.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/asio.hpp"

namespace qv::scan {

// The program search path of this process (PATH, or the system default when unset).
std::string program_search_path();

// Finds "arp" in `search_path` (directories separated by ":") and runs it with the single
// argument "-a", without a shell, stdin and stderr on /dev/null. Blocks until it exits and
// returns everything it wrote to stdout; nullopt when it cannot be found or started, or
// when it has not finished within time_limit (it is then killed). Its exit status is
// ignored.
inline constexpr std::chrono::milliseconds kArpTimeLimit{10000};
std::optional<std::string> run_arp(std::string_view search_path,
                                   std::chrono::milliseconds time_limit = kArpTimeLimit);

// run_arp on the blocking pool; the caller's worker thread is free meanwhile.
Task<std::optional<std::string>> run_arp_async(std::string search_path);

}  // namespace qv::scan
