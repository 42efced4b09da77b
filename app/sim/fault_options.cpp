/*
 * Turns one KIND=VALUE option into the JSON object that describes a fault. The text is split at
 * the first "=", the kind picks a branch, and each branch checks its own ranges before building
 * the object. Small helpers read the numbers and return nothing unless the whole text is used up,
 * so trailing characters are refused.
 */
#include "app/sim/fault_options.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::sim {

namespace {

// Parses unsigned decimal digits no greater than max; a sign, a blank or an overflow gives
// nothing.
std::optional<std::uint64_t> whole(std::string_view text, std::uint64_t max) {
    std::uint64_t v = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, 10);
    if (text.empty() || ec != std::errc() || ptr != end || v > max) return std::nullopt;
    return v;
}

// from_chars also accepts "nan" and "inf", so the range check is left to the callers.
std::optional<double> number(std::string_view text) {
    double v = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

// "50-300" or "200": both ends, equal for one number.
std::optional<std::pair<std::uint64_t, std::uint64_t>> span_of(std::string_view text, std::uint64_t max) {
    // A leading dash leaves an empty first half, so "-5" is refused and not read as a negative
    // number.
    const auto dash = text.find('-');
    const auto lo = whole(text.substr(0, dash), max);
    const auto hi = dash == std::string_view::npos ? lo : whole(text.substr(dash + 1), max);
    if (!lo || !hi) return std::nullopt;
    return std::pair{*lo, *hi};
}

}  // namespace

Result<Json> parse_fault_option(std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return Err{"expected KIND=VALUE: delay=MS[-MS], drop=FRACTION, exception=CODE[:FUNCTION[:FIRST-LAST]], "
                   "busy=SECONDS or close-after=N"};
    const std::string_view kind = text.substr(0, eq);
    const std::string_view value = text.substr(eq + 1);
    if (kind == "delay") {
        const auto ms = span_of(value, 60'000);
        if (!ms) return Err{"delay: expected MS or MIN-MAX, in milliseconds up to 60000"};
        // "200" and "200-200" both give the single "ms" form; "50-300" gives min_ms 50 and max_ms
        // 300.
        if (ms->first == ms->second) return Json{{"kind", "delay"}, {"ms", ms->first}};
        return Json{{"kind", "delay"}, {"min_ms", ms->first}, {"max_ms", ms->second}};
    }
    if (kind == "drop") {
        const auto f = number(value);
        // Written as a negated range test because every comparison with NaN is false: "nan" is
        // refused here, while *f < 0 || *f > 1 would let it through.
        if (!f || !(*f >= 0 && *f <= 1)) return Err{"drop: expected the share of requests left unanswered, 0 to 1"};
        return Json{{"kind", "drop"}, {"fraction", *f}};
    }
    if (kind == "exception") {
        Json args{{"kind", "exception"}};
        const auto c1 = value.find(':');
        // The parts nest, so a range can't be given without a function. "2:3:0-9" gives code 2,
        // function 3, first 0 and last 9; "2" alone gives just the code.
        const auto code = whole(value.substr(0, c1), 11);
        if (!code || *code == 0) return Err{"exception: expected a code 1 to 11, then :FUNCTION and :FIRST-LAST"};
        args["code"] = *code;
        if (c1 != std::string_view::npos) {
            const auto rest = value.substr(c1 + 1);
            const auto c2 = rest.find(':');
            const auto function = whole(rest.substr(0, c2), 127);
            if (!function || *function == 0) return Err{"exception: the function is 1 to 127"};
            args["function"] = *function;
            if (c2 != std::string_view::npos) {
                // One address is enough: "2:3:7" sets first and last both to 7.
                const auto range = span_of(rest.substr(c2 + 1), 65535);
                if (!range) return Err{"exception: the range is FIRST-LAST, addresses 0 to 65535"};
                args["first"] = range->first;
                args["last"] = range->second;
            }
        }
        return args;
    }
    if (kind == "busy") {
        const auto s = number(value);
        // The same negated form refuses "nan"; zero seconds is refused too, unlike a drop share of
        // 0.
        if (!s || !(*s > 0 && *s <= 3600)) return Err{"busy: expected seconds, more than 0 and at most 3600"};
        return Json{{"kind", "busy"}, {"seconds", *s}};
    }
    if (kind == "close-after") {
        // The count is capped at the largest 32-bit unsigned value. The option is spelled with a
        // dash, the JSON kind with an underscore.
        const auto n = whole(value, 0xFFFFFFFF);
        if (!n || *n == 0) return Err{"close-after: expected a number of requests, at least 1"};
        return Json{{"kind", "close_after"}, {"requests", *n}};
    }
    return Err{"unknown fault \"" + std::string(kind) + "\": delay, drop, exception, busy or close-after"};
}

}  // namespace qv::sim
