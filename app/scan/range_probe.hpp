#pragma once
// Which offsets of one area a device answers: a read of the whole span, split in halves
// wherever the device answers exception 02 (or nothing), until the request budget is
// spent. What the budget did not reach is named as not probed.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/scan/scan_stop.hpp"
#include "modbus/types/records.hpp"
#include "platform/asio.hpp"
#include "platform/result.hpp"

namespace qv::scan {

struct OffsetRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool operator==(const OffsetRange&) const = default;
};

struct RangeProbeRequest {
    std::string host;
    std::uint16_t port = 502;
    std::uint8_t unit = 1;
    std::uint8_t function = 3;  // 1, 2, 3 or 4
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    unsigned max_requests = 64;
    std::chrono::milliseconds timeout{1000};  // per request
    const StopFlag* stop = nullptr;
};

struct RangeMap {
    std::vector<OffsetRange> answered;    // merged, in order
    std::vector<OffsetRange> unprobed;    // the budget (or a cancel) left these
    unsigned requests = 0;
    bool stopped = false;
};

// The function of an area's name: "holding" 3, "input" 4, "coil" 1, "discrete" 2; 0 for
// any other text.
std::uint8_t area_function(const std::string& area);

// Fails when no connection can be made, when first > last, or when the device refuses the
// function itself (exception 01) or does not speak Modbus. Made first and awaited by name
// (README "g++ 12 and coroutines").
Task<Result<RangeMap>> probe_ranges(RangeProbeRequest request);

}  // namespace qv::scan
