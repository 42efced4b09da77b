#pragma once
#include <chrono>
#include <cstdint>

namespace qv {

// Wall-clock milliseconds since 1970-01-01 UTC, truncated; 0 when the clock reads earlier.
inline std::uint64_t unix_millis_from(std::chrono::system_clock::time_point t) {
    auto since = t.time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

inline std::uint64_t unix_millis_now() { return unix_millis_from(std::chrono::system_clock::now()); }

}  // namespace qv
