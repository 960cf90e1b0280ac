// The series a report plots from a run's frames: the packet error rate in slices of the run's
// time, and how the key-up delays spread over a common set of bins.
#pragma once

#include <optional>
#include <vector>

#include "archive/run_record.h"

namespace archive {

struct PerSlice {
    double fromSeconds = 0;
    double toSeconds = 0;
    /// Frames the sequence numbers say were due in the slice, and how many of those came good.
    std::uint64_t expected = 0;
    std::uint64_t good = 0;
    /// Nothing where no frame was due.
    std::optional<double> perPercent() const;
};

/// The run's frames in `slices` slices of `sliceSeconds` each from its start. Frames due in a
/// slice are counted by the sequence numbers it reached past the slice before (so a frame never
/// heard of counts as bad where the next one showed it missing); good ones by their status.
/// Empty for a run without a packet error rate (a sender without echo learns none).
std::vector<PerSlice> perOverTime(const RunRecord& run, double sliceSeconds, int slices);

struct Histogram {
    double from = 0;
    double binWidth = 1;
    /// Per run: the share of its key-up delays in each bin, in percent.
    std::vector<std::vector<double>> sharesPercent;
    std::vector<std::size_t> samples;
};

/// The key-up delays of every run in `bins` bins over their common range; no bins (empty
/// shares) when no run measured one.
Histogram keyUpHistogram(const std::vector<RunRecord>& runs, int bins);

}  // namespace archive
