// The figures a run is compared by, for every face that compares runs (the HTML report, the
// windows' comparison): each with its German label, the archive's column name, how it is
// shown, and the texts of a value and of a difference from the first run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/run_record.h"

namespace archive {

struct ReportFigure {
    const char* label;
    const char* column;  // the archive's column
    int decimals;
    std::function<std::optional<double>(const RunRecord&)> value;
    double shownAs = 1;  // the shown number is value × shownAs (a share shown in percent)
};

/// In the order a report lists them.
const std::vector<ReportFigure>& reportFigures();

/// The figure of `run` as shown ("12,50"), "–" where it was not measured.
std::string figureText(const RunRecord& run, const ReportFigure& figure);
/// The figure of `run` less that of `reference`, with its sign ("+1,5", "−0,3"); "–" where
/// either was not measured.
std::string figureDifference(const RunRecord& run, const RunRecord& reference,
                             const ReportFigure& figure);

/// "#2 Nr. 17": the `k`-th of the runs compared, as headings and legends name it.
std::string comparedRunName(const std::vector<RunRecord>& runs, std::size_t k);

}  // namespace archive
