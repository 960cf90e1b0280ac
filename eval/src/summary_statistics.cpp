/*
 * Collects samples and works out count, last, extremes and nearest-rank quantiles from them on
 * demand.
 */
#include "eval/summary_statistics.h"

#include <algorithm>
#include <cmath>

namespace eval {

void SummaryStatistics::add(double sample) {
    samples_.push_back(sample);
}

std::optional<Summary> SummaryStatistics::summary() const {
    if (samples_.empty())
        return std::nullopt;
    // Sorts a copy, because samples_ must keep its arrival order for `last`.
    std::vector<double> sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    Summary result;
    result.count = sorted.size();
    result.last = samples_.back();
    result.min = sorted.front();
    result.median = nearestRankQuantile(sorted, 0.5);
    result.p95 = nearestRankQuantile(sorted, 0.95);
    result.max = sorted.back();
    return result;
}

double nearestRankQuantile(const std::vector<double>& sorted, double q) {
    // `sorted` must be ascending and not empty. With 10 samples, q = 0.95 gives ceil(9.5) = rank
    // 10, index 9.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace eval
