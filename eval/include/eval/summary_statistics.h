// Summary figures of a series of measurements (key-up delays, round trips, hold times): count,
// last, minimum, median, 95th percentile and maximum.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace eval {

struct Summary {
    std::size_t count = 0;
    double last = 0;
    double min = 0;
    double median = 0;
    double p95 = 0;
    double max = 0;
};

/// Collects samples and summarises them. Keeps every sample: a series holds one sample per
/// transmission or frame, which an evaluation run counts in thousands, not millions.
class SummaryStatistics {
  public:
    void add(double sample);
    void reset() { samples_.clear(); }
    std::size_t count() const { return samples_.size(); }
    /// Nothing while no sample was added.
    std::optional<Summary> summary() const;

  private:
    std::vector<double> samples_;
};

/// The q-quantile (0 ≤ q ≤ 1) of sorted samples by the nearest-rank rule: the smallest sample
/// with at least q of all samples at or below it. Samples must not be empty.
double nearestRankQuantile(const std::vector<double>& sorted, double q);

}  // namespace eval
