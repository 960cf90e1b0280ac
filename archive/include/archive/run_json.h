// A whole run as one JSON object: what --export --format json prints and what a run is written
// to when the archive cannot take it. Its field names are the archive's column names
// (docs/run-archive.md); figures not measured are null.
#pragma once

#include <string>

#include "archive/run_record.h"

namespace archive {

std::string runJson(const RunRecord& run);

/// `text` as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace archive
