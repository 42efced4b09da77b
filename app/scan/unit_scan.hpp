#pragma once
// The unit scan: which unit ids of one Modbus TCP host and port answer. Units are asked
// in turn over `concurrency` connections, one request in flight on each (a gateway in
// front of a serial line serves one at a time, hence the default of 1).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/scan/unit_answer.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::scan {

struct UnitScanRequest {
    std::string host;
    std::uint16_t port = 502;
    std::uint8_t first = 1;
    std::uint8_t last = 247;
    std::chrono::milliseconds timeout{200};  // per request
    unsigned concurrency = 1;
    const StopFlag* stop = nullptr;  // outlives the scan
    // After each unit (from the scan's strand): units asked, of all.
    std::function<void(std::size_t asked, std::size_t total)> on_progress;
};

struct UnitFound {
    std::uint8_t unit_id = 0;
    UnitAnswer answer;  // registers, exception or gateway
};

// Units that answered, in unit order; silent ones are left out. Fails when the first
// connection cannot be made, when first > last, or when the peer does not speak Modbus.
// A cancelled scan answers what it found so far. The caller keeps the request's stop flag
// alive. Made first and awaited by name (README "g++ 12 and coroutines").
Task<Result<std::vector<UnitFound>>> scan_units(UnitScanRequest request);

}  // namespace qv::scan
