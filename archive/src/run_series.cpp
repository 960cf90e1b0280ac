/*
 * Turns recorded frames into plottable numbers. perOverTime spreads due and good frames over
 * slices of time, from which PerSlice works out a rate, and keyUpHistogram sorts delays into bins
 * shared by all runs so that their shapes can be compared.
 */
#include "run_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace archive {

std::optional<double> PerSlice::perPercent() const {
    if (expected == 0)
        return std::nullopt;
    // A repeated or late frame can make good exceed expected; the cap keeps the rate from going
    // negative. With 8 expected and 6 good the result is 25.
    const double good_ = static_cast<double>(std::min(good, expected));
    return 100.0 * (1.0 - good_ / static_cast<double>(expected));
}

std::vector<PerSlice> perOverTime(const RunRecord& run, double sliceSeconds, int slices) {
    std::vector<PerSlice> result;
    if (!run.report.perPercent || slices <= 0 || !(sliceSeconds > 0))
        return result;
    for (int k = 0; k < slices; ++k)
        result.push_back({k * sliceSeconds, (k + 1) * sliceSeconds, 0, 0});
    std::uint64_t reached = 0;  // one past the highest sequence number seen so far
    for (const eval::FrameRecord& frame : run.frames) {
        const auto index = static_cast<long long>(std::floor(frame.atMs / 1000.0 / sliceSeconds));
        // Frames stamped before the start or past the end go to the nearest slice instead of
        // outside the vector.
        PerSlice& slice =
            result[static_cast<std::size_t>(std::clamp<long long>(index, 0, slices - 1))];
        const std::uint64_t past = std::uint64_t{frame.sequence} + 1;
        // After sequences 0 and 1, reached is 2; a frame with sequence 4 then adds 3 due frames,
        // two of them missing. A repeat or an older number adds none.
        if (past > reached) {
            slice.expected += past - reached;
            reached = past;
        }
        if (frame.status == eval::FrameRecord::Status::Good)
            ++slice.good;
    }
    // Frames the sender announced but that never came were due at the end.
    if (run.report.sent > reached)
        result.back().expected += run.report.sent - reached;
    return result;
}

Histogram keyUpHistogram(const std::vector<RunRecord>& runs, int bins) {
    Histogram histogram;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const RunRecord& run : runs) {
        for (const eval::FrameRecord& frame : run.frames) {
            if (frame.keyUpMs) {
                low = std::min(low, *frame.keyUpMs);
                high = std::max(high, *frame.keyUpMs);
            }
        }
    }
    // Without a single measured delay, low is still infinite.
    if (!std::isfinite(low) || bins <= 0)
        return histogram;
    // Whole milliseconds at the edges, at least 1 ms wide, so that the axis reads plainly.
    histogram.from = std::floor(low);
    // Delays from 12.3 to 47.8 ms in 10 bins give from 12, span 36 and a bin width of 3.6.
    const double span = std::max(1.0, std::ceil(high) - histogram.from);
    histogram.binWidth = std::max(span / bins, 0.1);
    for (const RunRecord& run : runs) {
        std::vector<double> counts(static_cast<std::size_t>(bins), 0.0);
        std::size_t samples = 0;
        for (const eval::FrameRecord& frame : run.frames) {
            if (!frame.keyUpMs)
                continue;
            const auto index =
                static_cast<long long>((*frame.keyUpMs - histogram.from) / histogram.binWidth);
            ++counts[static_cast<std::size_t>(std::clamp<long long>(index, 0, bins - 1))];
            ++samples;
        }
        // Shares are relative to the run's own samples, so long and short runs compare. A run
        // without samples still gets its row of zeros, which keeps the rows aligned with runs.
        for (double& count : counts)
            count = samples > 0 ? 100.0 * count / static_cast<double>(samples) : 0.0;
        histogram.sharesPercent.push_back(std::move(counts));
        histogram.samples.push_back(samples);
    }
    return histogram;
}

}  // namespace archive
