// The link-test plot's data for every front end: packet error rate (%) and round trip (ms)
// over the test time, one sample a refresh, with the scales the plot draws them on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace eval {

class LinkPlotSeries {
  public:
    struct Sample {
        double seconds;
        std::optional<double> per;
        std::optional<double> roundTrip;
    };

    /// A sample that repeats the last two only moves the last one on in time: the lines look
    /// the same, and a test where nothing changes for hours keeps two samples, not one a
    /// refresh.
    void add(double seconds, std::optional<double> perPercent, std::optional<double> roundTripMs);
    void clear() { samples_.clear(); }
    const std::vector<Sample>& samples() const { return samples_; }

    /// The scales' tops: the largest value and a tenth, never below 10 % and 100 ms.
    double perTop() const;
    double roundTripTop() const;
    /// The time axis spans this many seconds (at least one).
    double span() const;

    /// The plot's captions.
    std::string perCaption() const;
    std::string roundTripCaption() const;
    std::string timeCaption() const;

  private:
    std::vector<Sample> samples_;
};

/// The plot's name for assistive tools.
inline constexpr char kLinkPlotName[] = "Verlauf von PER und Umlaufzeit";

}  // namespace eval
