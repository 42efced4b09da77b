/*
 * Compares the bytes waiting with the limit, adds up the events refused, and hands that sum over
 * once, starting again from zero.
 */
#include "app/event_backlog.hpp"

namespace qv {

bool EventBacklog::admit(std::size_t waiting, std::size_t events) {
    if (!full(waiting)) return true;
    dropped_ += events;
    return false;
}

std::optional<Json> EventBacklog::take_report() {
    if (dropped_ == 0) return std::nullopt;
    const std::uint64_t n = dropped_;
    dropped_ = 0;
    return Json{{"count", n},
                {"message", "Output: " + grouped_count(n) + (n == 1 ? " event" : " events") +
                                " dropped, the reader is too slow"}};
}

std::string grouped_count(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: in 12345 at i = 2, with 3 to
        // go.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace qv
