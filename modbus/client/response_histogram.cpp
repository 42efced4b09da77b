/*
 * Counts response times in a fixed set of buckets, so memory does not grow with the samples: add()
 * files a sample through bucket_of(), and percentile() adds up the buckets from the lowest and
 * turns the one it stops at back into a time with upper_bound_of().
 */
#include "modbus/client/response_histogram.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv::modbus {

unsigned ResponseHistogram::bucket_of(std::uint64_t us) {
    if (us < 64) return static_cast<unsigned>(us);
    const unsigned top = static_cast<unsigned>(std::bit_width(us)) - 1;  // 6 and up
    // The five bits below the top one pick the slice: 100 has top 6, 100 >> 1 is 50, its low five
    // bits are 18, so bucket 82, whose upper bound is 101.
    const unsigned sub = static_cast<unsigned>((us >> (top - 5)) & (kSub - 1));
    return 64 + (top - 6) * kSub + sub;
}

std::uint64_t ResponseHistogram::upper_bound_of(unsigned bucket) {
    if (bucket < 64) return bucket;
    const unsigned top = (bucket - 64) / kSub + 6;
    const std::uint64_t sub = (bucket - 64) % kSub;
    const std::uint64_t width = std::uint64_t{1} << (top - 5);
    return (std::uint64_t{1} << top) + (sub + 1) * width - 1;
}

void ResponseHistogram::add(std::uint64_t us) {
    ++buckets_[std::min(bucket_of(us), kBuckets - 1)];
    min_ = count_ ? std::min(min_, us) : us;
    max_ = std::max(max_, us);
    sum_ += us;
    ++count_;
}

void ResponseHistogram::clear() { *this = ResponseHistogram{}; }

std::uint64_t ResponseHistogram::mean() const {
    return count_ ? static_cast<std::uint64_t>(std::llround(sum_ / count_)) : 0;
}

std::uint64_t ResponseHistogram::percentile(double p) const {
    if (count_ == 0) return 0;
    const auto wanted = static_cast<std::uint64_t>(std::ceil(p / 100.0 * static_cast<double>(count_)));
    std::uint64_t seen = 0;
    for (unsigned b = 0; b < kBuckets; ++b) {
        seen += buckets_[b];
        // At least one sample is wanted, so p = 0 passes over empty buckets. The clamp keeps a
        // lone sample of 100 from reading as 101.
        if (seen >= std::max<std::uint64_t>(wanted, 1)) return std::clamp(upper_bound_of(b), min_, max_);
    }
    return max_;
}

}  // namespace qv::modbus
