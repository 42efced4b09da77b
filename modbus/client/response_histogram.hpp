#pragma once
// Response times of a session in bounded memory: exact count, minimum, maximum and mean;
// percentiles from logarithmic buckets, each within about 3 % of the true value.
#include <array>
#include <cstdint>

namespace qv::modbus {

class ResponseHistogram {
public:
    void add(std::uint64_t us);
    void clear();

    std::uint64_t count() const { return count_; }
    std::uint64_t min() const { return count_ ? min_ : 0; }
    std::uint64_t max() const { return max_; }
    std::uint64_t mean() const;
    // The smallest value that at least p % of the samples do not exceed (0 with none),
    // within [min, max].
    std::uint64_t percentile(double p) const;

private:
    // Values below 64 have a bucket each; above, each power of two is split in 32.
    static constexpr unsigned kSub = 32;
    static constexpr unsigned kBuckets = 64 + 59 * kSub;
    static unsigned bucket_of(std::uint64_t us);
    static std::uint64_t upper_bound_of(unsigned bucket);

    std::array<std::uint64_t, kBuckets> buckets_{};
    std::uint64_t count_ = 0;
    std::uint64_t min_ = 0;
    std::uint64_t max_ = 0;
    long double sum_ = 0;
};

}  // namespace qv::modbus
