// Where a count drawn from a binomial distribution should land: the two-sided 99.9 % interval
// by the normal approximation (good for the thousands of trials the tests make), widened by
// one count each side for the discreteness of the count.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>

namespace testsupport {

struct CountInterval {
    double low = 0;
    double high = 0;
    bool contains(double count) const { return count >= low && count <= high; }
};

inline std::ostream& operator<<(std::ostream& out, const CountInterval& interval) {
    return out << "[" << interval.low << ", " << interval.high << "]";
}

/// The 99.9 % interval of successes in `trials` trials of probability `p`.
inline CountInterval binomialInterval999(std::uint64_t trials, double p) {
    constexpr double kZ = 3.2905;  // two-sided 99.9 % quantile of the normal distribution
    const double n = static_cast<double>(trials);
    const double mean = n * p;
    const double spread = kZ * std::sqrt(n * p * (1.0 - p)) + 1.0;
    return {std::max(0.0, mean - spread), std::min(n, mean + spread)};
}

}  // namespace testsupport
