/*
 * Rebuilds the plot of a finished run from its stored frames. The run is cut into equal steps, and
 * each sample holds the error rate accumulated since the start and the latest round trip known by
 * then. The frames must be in order of time, since one iterator walks them once across all steps.
 */
#include "archive/run_replay.h"

#include <algorithm>

#include "run_series.h"

namespace archive {

std::vector<eval::LinkPlotSeries::Sample> replayedPlot(const RunRecord& run, int steps) {
    std::vector<eval::LinkPlotSeries::Sample> samples;
    const double span = run.report.elapsedSeconds;
    // The negated comparison also turns away a NaN duration.
    if (steps <= 0 || !(span > 0))
        return samples;
    const double step = span / steps;
    const std::vector<PerSlice> slices = perOverTime(run, step, steps);
    PerSlice sofar;  // every slice up to the current one
    std::optional<double> roundTrip;
    auto frame = run.frames.begin();
    for (int k = 0; k < steps; ++k) {
        // With 10 s in 5 steps, the samples stand at 2, 4, 6, 8 and 10 s.
        const double until = (k + 1) * step;
        for (; frame != run.frames.end() && frame->atMs / 1000.0 < until; ++frame) {
            if (frame->roundTripMs)
                roundTrip = frame->roundTripMs;
        }
        std::optional<double> per;
        if (!slices.empty()) {
            sofar.expected += slices[static_cast<std::size_t>(k)].expected;
            sofar.good += slices[static_cast<std::size_t>(k)].good;
            per = sofar.perPercent();
        }
        samples.push_back({until, per, roundTrip});
    }
    // The last step also takes the frames stamped at or after the run's end.
    for (; frame != run.frames.end(); ++frame) {
        if (frame->roundTripMs)
            samples.back().roundTrip = frame->roundTripMs;
    }
    return samples;
}

}  // namespace archive
