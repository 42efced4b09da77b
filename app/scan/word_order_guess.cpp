/*
 * Decodes the polls under every candidate type and word order, scores each reading and returns
 * them sorted, most plausible first. guess_word_order checks the shape of the samples and settles
 * the types, then builds one reading per type and order. judge_value rates the latest value by
 * itself, judge_motion rates the change from poll to poll, and the two scores are added. A score
 * of 0 marks a rejected reading, so accepted ones are kept at 0.01 or more.
 */
#include "app/scan/word_order_guess.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "modbus/types/json_forms.hpp"
#include "modbus/types/value_codec.hpp"

namespace qv::scan {

namespace {

using modbus::Endianness;
using modbus::RegisterType;

// Big has to stay first: a one-register type stops at the first other entry, and equal scores keep
// this order in the result.
constexpr Endianness kOrders[] = {Endianness::Big, Endianness::Little, Endianness::Swapped,
                                  Endianness::LittleSwapped};

// The order inside each list settles ties between types, so a float reading comes before an
// integer one of equal score. An empty list, as for 3 words, becomes the caller's error.
std::vector<RegisterType> types_of_width(std::size_t words) {
    switch (words) {
        case 1: return {RegisterType::Uint16, RegisterType::Int16};
        case 2: return {RegisterType::Float32, RegisterType::Uint32, RegisterType::Int32};
        case 4: return {RegisterType::Float64, RegisterType::Uint64, RegisterType::Int64};
        default: return {};
    }
}

bool is_float(RegisterType t) { return t == RegisterType::Float32 || t == RegisterType::Float64; }

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// From judge_value a score of 0 rejects the reading; from judge_motion it only means the polls say
// nothing either way.
struct Judged {
    double score = 0;
    std::string reason;
};

// The latest value's own plausibility.
Judged judge_value(double v, RegisterType type) {
    if (std::isnan(v)) return {0, "not a number"};
    if (std::isinf(v)) return {0, "infinite"};
    const double a = std::fabs(v);
    // A denormal 32-bit float becomes a normal number once widened to double, so it has to be
    // measured against the float limit.
    const double smallest = type == RegisterType::Float32 ? FLT_MIN : DBL_MIN;
    if (is_float(type) && a != 0 && a < smallest) return {0, "denormal"};
    // The bands are tested on the signed value, so -230 misses them all and is rated by magnitude
    // alone.
    if (v >= 49.5 && v <= 50.5) return {2.5, number(v) + " is near 50 Hz mains"};
    if (v >= 59.5 && v <= 60.5) return {2.5, number(v) + " is near 60 Hz mains"};
    if (v >= 100 && v <= 500) return {2.5, number(v) + " is in the range of a phase voltage (100-500 V)"};
    // Zero has to leave before the logarithm below, which would be minus infinity.
    if (a == 0) return {0.5, "zero reads the same in several orders"};
    // Just below 2^16, 2^32 or 2^64: more likely a small negative number read unsigned.
    if (type == RegisterType::Uint16 || type == RegisterType::Uint32 || type == RegisterType::Uint64) {
        const int bits = 16 * static_cast<int>(modbus::register_count(type));
        const double span = std::ldexp(1.0, bits);
        // Within about one percent of the top: 65500 as Uint16 is 36 short of 65536, and 3600 <
        // 65500, so it is reported as -36. 60000 is 5536 short and passes on to the magnitude
        // rule.
        if (v >= span / 2 && (span - v) * 100 < v)
            return {0.5, number(v) + " is near the top of its range: " + number(v - span) + " as a signed value"};
    }
    // One point inside 0.001 .. 1,000,000; a quarter less for every decade outside.
    const double decade = std::log10(a);
    // Counts the decades outside the range: 1e8 has decade 8, so outside is 2 and the score 0.5;
    // 1e-5 gives the same. The floor of 0.05 below keeps an extreme but finite value from counting
    // as rejected.
    const double outside = decade < -3 ? -3 - decade : decade > 6 ? decade - 6 : 0;
    if (outside == 0) return {1, number(v) + " is of a plausible magnitude"};
    return {std::max(0.05, 1 - 0.25 * outside), number(v) + " is of an unlikely magnitude"};
}

// How the values moved from poll to poll: the largest step against the values' size.
Judged judge_motion(const std::vector<double>& values) {
    // One poll shows no motion; the empty reason tells the caller to keep the value's own reason
    // alone.
    if (values.size() < 2) return {};
    double largest = 0;
    bool moved = false;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double step = std::fabs(values[i] - values[i - 1]);
        // Dividing by the larger neighbour makes the step relative: 230 to 232 is 2/232, under
        // 0.01, while 0 to 5 is 1. The 1e-9 avoids dividing by zero when both values are zero.
        const double size = std::max({std::fabs(values[i]), std::fabs(values[i - 1]), 1e-9});
        moved = moved || step > 0;
        largest = std::max(largest, step / size);
    }
    const std::string polls = std::to_string(values.size()) + " polls";
    if (!moved) return {};
    // Only the single largest step counts, so one jump outweighs many smooth polls. Steps above
    // 0.1 and up to 0.5 change nothing.
    if (largest <= 0.1) return {1, "moved smoothly over " + polls};
    if (largest > 0.5) return {-0.75, "jumped between polls"};
    return {};
}

}  // namespace

Result<std::vector<OrderGuess>> guess_word_order(const std::vector<std::vector<std::uint16_t>>& samples,
                                                 std::optional<RegisterType> type) {
    if (samples.empty() || samples.front().empty()) return Err{"No words to guess from"};
    const std::size_t width = samples.front().size();
    for (const auto& s : samples)
        if (s.size() != width) return Err{"Every poll needs the same number of words"};
    // Without a given type this comparison is false, so the check only stops an explicit Bool.
    if (type == RegisterType::Bool) return Err{"A bool has no word order"};
    std::vector<RegisterType> types;
    if (type) {
        if (width < modbus::register_count(*type))
            return Err{std::string(modbus::to_text(*type)) + " needs " +
                       std::to_string(modbus::register_count(*type)) + " words, not " + std::to_string(width)};
        types = {*type};
    } else {
        types = types_of_width(width);
        if (types.empty()) return Err{std::to_string(width) + " words make no value: give 1, 2 or 4"};
    }

    std::vector<OrderGuess> ranking;
    for (RegisterType t : types) {
        const bool one_word = modbus::register_count(t) == 1;
        for (Endianness order : kOrders) {
            if (one_word && order != Endianness::Big) break;
            std::vector<double> values;
            for (const auto& s : samples) values.push_back(modbus::parse_register(s, t, order));
            OrderGuess g{t, order, values.back(), 0, {}, false};
            Judged own = judge_value(values.back(), t);
            // One earlier poll that is NaN, infinite or denormal rejects the whole reading, even
            // when the latest value looks fine.
            const bool rejected = std::any_of(values.begin(), values.end(), [&](double v) {
                return judge_value(v, t).score == 0 && v != 0;
            });
            if (rejected || own.score == 0) {
                g.reason = own.score == 0 ? own.reason : "an earlier poll does not read as a number";
            } else {
                const Judged motion = judge_motion(values);
                // A steady 230.4 gets 2.5 + 1 = 3.5. A zero after a jump would get 0.5 - 0.75 =
                // -0.25, and is lifted to 0.01 to stay above rejected readings.
                g.score = std::max(0.01, own.score + motion.score);
                g.reason = motion.reason.empty() ? own.reason : own.reason + "; " + motion.reason;
            }
            ranking.push_back(std::move(g));
        }
    }
    // Equal scores keep the order above: big endian, the standard's, first.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const OrderGuess& a, const OrderGuess& b) { return a.score > b.score; });
    // The front holds the highest score after the sort, so 0 here means every reading was rejected
    // and none is marked.
    if (ranking.front().score > 0) ranking.front().best = true;
    return ranking;
}

}  // namespace qv::scan
