#pragma once
// A master session's counts at the wire, kept as its requests end and read (or reset)
// from any thread: the command that reports them must not wait behind a silent device.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "modbus/client/response_histogram.hpp"
#include "modbus/types/records.hpp"

namespace qv::modbus {

class SessionStats {
public:
    // A request sent; `retry` when it is a timed-out one sent again.
    void sent(bool retry);
    // An answer, or an exception answer with its code, after `took` on the wire.
    void answered(std::chrono::microseconds took, std::optional<std::uint8_t> exception_code);
    void timed_out();
    void failed();
    void reconnected();

    // The counts so far; with `reset`, counting starts again from nothing.
    MasterStats snapshot(bool reset);

private:
    std::mutex m_;
    MasterStats counts_;  // without response_us, which comes from times_
    ResponseHistogram times_;
};

}  // namespace qv::modbus
