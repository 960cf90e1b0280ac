/*
 * Gathers samples of PER and round trip over time and derives from them the axis tops, time span
 * and captions of a plot. Samples must come in rising time, since the last one alone sets the
 * span.
 */
#include "eval/link_plot_series.h"

#include <algorithm>
#include <cstdio>

namespace eval {
namespace {

// Leaves a tenth of headroom above the largest value: a PER of 50 gives about 55, while 5 gives
// its floor of 10.
double scaleTop(double largest, double floor) {
    return std::max(floor, largest * 1.1);
}

std::string rounded(double value, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f%s", value, unit);
    return text;
}

}  // namespace

void LinkPlotSeries::add(double seconds, std::optional<double> perPercent,
                         std::optional<double> roundTripMs) {
    const Sample sample{seconds, perPercent, roundTripMs};
    const auto same = [&](const Sample& other) {
        return other.per == sample.per && other.roundTrip == sample.roundTrip;
    };
    const std::size_t count = samples_.size();
    // The first of two equal samples keeps the start of a flat stretch and the second moves along
    // with its end: equal values at 1, 2 and 3 s leave samples at 1 and 3.
    if (count >= 2 && same(samples_[count - 1]) && same(samples_[count - 2]))
        samples_.back().seconds = seconds;
    else
        samples_.push_back(sample);
}

double LinkPlotSeries::perTop() const {
    double top = 0;
    for (const Sample& sample : samples_)
        top = std::max(top, sample.per.value_or(0));
    return scaleTop(top, 10.0);
}

double LinkPlotSeries::roundTripTop() const {
    double top = 0;
    for (const Sample& sample : samples_)
        top = std::max(top, sample.roundTrip.value_or(0));
    return scaleTop(top, 100.0);
}

double LinkPlotSeries::span() const {
    return samples_.empty() ? 1.0 : std::max(1.0, samples_.back().seconds);
}

std::string LinkPlotSeries::perCaption() const {
    return "PER " + rounded(perTop(), " %");
}

std::string LinkPlotSeries::roundTripCaption() const {
    return "Umlaufzeit " + rounded(roundTripTop(), " ms");
}

std::string LinkPlotSeries::timeCaption() const {
    return samples_.empty() ? std::string() : rounded(samples_.back().seconds, " s");
}

}  // namespace eval
