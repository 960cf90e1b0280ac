// A report a colleague can open anywhere: one self-contained HTML file (inline CSS and SVG, no
// script, nothing fetched, printable), in German like the tool. Of one run: its settings,
// figures, plots and frame table. Of two or more: their settings and figures side by side with
// each one's difference from the first, and their plots overlaid.
// Every figure cell carries the archive's column name and exact value (data-figure,
// data-value), so that a script can read the figures back without parsing German numbers.
#pragma once

#include <string>
#include <vector>

#include "archive/run_record.h"

namespace archive {

/// `runs` must not be empty.
std::string htmlReport(const std::vector<RunRecord>& runs);

/// The outcome's German name ("abgeschlossen", "abgebrochen", ...).
std::string germanOutcome(std::string_view outcome);

}  // namespace archive
