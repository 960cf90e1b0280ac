// The link test's figures in the Prometheus text exposition format (version 0.0.4), for long
// runs watched by a lab's monitoring: frames by status, the packet error rate over the whole
// run and over the last 1, 5 and 60 minutes, byte errors, CTS time-outs, key-up and round-trip
// histograms and the device state, every series labelled by port and role.
//
// Lives on the thread that owns the engine; the engine tells it of each measurement (it is the
// engine's observer), the owner renders it on each scrape. The windowed rates are measured
// between scrapes (no timer runs for them): each rendering notes the run's totals, and the rate
// over the last W minutes is taken against the newest noted totals at least W old, or against the
// start while the run is younger; the span really covered is exported beside it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "eval/link_line.h"
#include "eval/link_test_engine.h"
#include "eval/link_test_observer.h"

namespace eval {

/// Cumulative histogram buckets as Prometheus counts them: each bound counts the samples at or
/// below it.
class MetricsHistogram {
  public:
    explicit MetricsHistogram(std::vector<double> upperBounds);
    void observe(double value);
    const std::vector<double>& upperBounds() const { return bounds_; }
    /// Samples at or below each bound, in the order of the bounds.
    const std::vector<std::uint64_t>& cumulativeCounts() const { return counts_; }
    std::uint64_t count() const { return count_; }
    double sum() const { return sum_; }

  private:
    std::vector<double> bounds_;
    std::vector<std::uint64_t> counts_;
    std::uint64_t count_ = 0;
    double sum_ = 0;
};

enum class DeviceState : std::uint8_t { Connected, Lost };

class LinkMetrics : public LinkTestObserver {
  public:
    /// `port` and `role` label every series; `start` is when the test started.
    LinkMetrics(std::string port, LinkRole role, TimePoint start);

    void keyUp(double milliseconds) override;
    void roundTrip(double milliseconds) override;
    void setDeviceState(DeviceState state) { deviceState_ = state; }

    /// The exposition text for `report` as it stands at `now`; notes its totals for the windows.
    std::string render(const LinkTestReport& report, TimePoint now);

    /// The rate windows, in seconds.
    static constexpr std::array<int, 3> kWindowSeconds{60, 300, 3600};

  private:
    struct Totals {
        TimePoint at;
        std::uint64_t expected = 0;
        std::uint64_t good = 0;
    };
    void note(const Totals& totals);
    const Totals& reference(TimePoint now, int windowSeconds) const;

    std::string labels_;  // port="…",role="…"
    TimePoint start_;
    DeviceState deviceState_ = DeviceState::Connected;
    MetricsHistogram keyUps_;
    MetricsHistogram roundTrips_;
    // Totals noted at renderings, oldest first, at most one a second: the start, then as many
    // as the longest window needs.
    std::deque<Totals> noted_;
};

/// `text` as a label value: backslash, double quote and line feed escaped.
std::string escapeLabelValue(std::string_view text);

}  // namespace eval
