// Response-time percentiles from bounded buckets: close to the exact ones over the whole
// range a request may take, and exact where the sample leaves no doubt.
#include <gtest/gtest.h>

#include "modbus/client/response_histogram.hpp"

namespace qv {
namespace {

using modbus::ResponseHistogram;

TEST(ResponseHistogram, PercentilesStayWithinThreePercentOfTheExactOnes) {
    struct Case {
        std::uint64_t scale;  // samples are 1..1000 times this
    };
    for (const Case c : {Case{1}, Case{37}, Case{1000}, Case{60000}}) {
        SCOPED_TRACE(c.scale);
        ResponseHistogram h;
        for (std::uint64_t i = 1000; i >= 1; --i) h.add(i * c.scale);
        EXPECT_EQ(h.count(), 1000u);
        EXPECT_EQ(h.min(), c.scale);
        EXPECT_EQ(h.max(), 1000 * c.scale);
        EXPECT_NEAR(static_cast<double>(h.mean()), 500.5 * c.scale, 0.5);
        for (double p : {50.0, 95.0, 99.0}) {
            const double exact = p * 10 * c.scale;  // the p-th of 1000 evenly spread samples
            EXPECT_GE(h.percentile(p), exact) << p;
            EXPECT_LE(h.percentile(p), exact * 1.032) << p;
        }
    }
}

TEST(ResponseHistogram, EmptyIsZeroAndOneSampleIsEveryFigure) {
    ResponseHistogram h;
    EXPECT_EQ(h.min(), 0u);
    EXPECT_EQ(h.mean(), 0u);
    EXPECT_EQ(h.percentile(99), 0u);
    h.add(12345);
    for (double p : {50.0, 95.0, 99.0}) EXPECT_EQ(h.percentile(p), 12345u);
    EXPECT_EQ(h.min(), 12345u);
    EXPECT_EQ(h.max(), 12345u);
    h.add(0);
    h.add(60'000'000);  // the longest time-out
    EXPECT_EQ(h.min(), 0u);
    EXPECT_EQ(h.percentile(99), 60'000'000u);
    h.clear();
    EXPECT_EQ(h.count(), 0u);
    EXPECT_EQ(h.max(), 0u);
}

}  // namespace
}  // namespace qv
