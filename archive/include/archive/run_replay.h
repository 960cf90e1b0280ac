// A stored run's plot as the link-test window drew it while the run went on: at each step of
// the run's time, the packet error rate of all frames due so far and the last round trip.
#pragma once

#include <vector>

#include "archive/run_record.h"
#include "eval/link_plot_series.h"

namespace archive {

/// `steps` samples spread over the run's time (none for a run without frames or time). The PER
/// is missing where the run measured none (a sender without echo), the round trip before the
/// first one came.
std::vector<eval::LinkPlotSeries::Sample> replayedPlot(const RunRecord& run, int steps);

}  // namespace archive
