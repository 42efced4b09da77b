/*
 * Keeps a session's counters and response times under one mutex, which each method holds
 * throughout, so a snapshot never shows a half-counted event.
 */
#include "modbus/client/session_stats.hpp"

namespace qv::modbus {

void SessionStats::sent(bool retry) {
    std::lock_guard lk(m_);
    ++counts_.requests;
    if (retry) ++counts_.retries;
}

void SessionStats::answered(std::chrono::microseconds took, std::optional<std::uint8_t> exception_code) {
    std::lock_guard lk(m_);
    ++counts_.responses;
    // An exception answer is counted twice, as a response and under its code.
    if (exception_code) ++counts_.exceptions[*exception_code];
    // A negative duration becomes 0 first; cast to unsigned it would turn into a huge time.
    times_.add(static_cast<std::uint64_t>(std::max<std::int64_t>(took.count(), 0)));
}

void SessionStats::timed_out() {
    std::lock_guard lk(m_);
    ++counts_.timeouts;
}

void SessionStats::failed() {
    std::lock_guard lk(m_);
    ++counts_.errors;
}

void SessionStats::reconnected() {
    std::lock_guard lk(m_);
    ++counts_.reconnects;
}

MasterStats SessionStats::snapshot(bool reset) {
    std::lock_guard lk(m_);
    MasterStats out = counts_;
    out.response_us = {times_.min(), times_.mean(), times_.max(),
                       times_.percentile(50), times_.percentile(95), times_.percentile(99)};
    // Still under the lock that covered the copy, so no event falls between reading and clearing.
    if (reset) {
        counts_ = {};
        times_.clear();
    }
    return out;
}

}  // namespace qv::modbus
