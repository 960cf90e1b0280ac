// Summary figures: the nearest-rank quantiles on small series, where an off-by-one shows.
#include <gtest/gtest.h>

#include "eval/summary_statistics.h"

namespace {

using eval::SummaryStatistics;

// No data is an empty optional rather than zeros, and reset() has to bring that state back after a
// sample was added.
TEST(SummaryStatistics, NothingBeforeTheFirstSample) {
    SummaryStatistics statistics;
    EXPECT_FALSE(statistics.summary().has_value());
    statistics.add(3);
    statistics.reset();
    EXPECT_FALSE(statistics.summary().has_value());
}

TEST(SummaryStatistics, FiguresOfUnsortedSeries) {
    // The nearest rank is a sample itself, never a mean: for {2, 1} the median has rank ceil(0.5 *
    // 2) = 1 and is 1, not 1.5. For five samples p95 has rank ceil(4.75) = 5, the largest.
    struct Case {
        std::vector<double> samples;
        double min, median, p95, max, last;
    } cases[] = {
        {{7}, 7, 7, 7, 7, 7},
        {{2, 1}, 1, 1, 2, 2, 1},
        {{5, 1, 4, 2, 3}, 1, 3, 5, 5, 3},
        // 20 samples 1..20 given backwards: the 95th percentile is the 19th smallest.
        {{20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 1, 10, 19, 20, 1},
    };
    for (const auto& c : cases) {
        SummaryStatistics statistics;
        for (double sample : c.samples)
            statistics.add(sample);
        const auto summary = statistics.summary();
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->count, c.samples.size());
        EXPECT_EQ(summary->min, c.min);
        EXPECT_EQ(summary->median, c.median);
        EXPECT_EQ(summary->p95, c.p95);
        EXPECT_EQ(summary->max, c.max);
        // This figure follows the order of adding, so sorting for the quantiles must not disturb
        // it: 5, 1, 4, 2, 3 ends in 3.
        EXPECT_EQ(summary->last, c.last);
    }
}

}  // namespace
