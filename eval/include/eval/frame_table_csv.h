// The link test's per-frame table as CSV (RFC 4180: comma-separated, one header line, CRLF line
// ends), numbers with a decimal point, empty fields where a figure was not measured.
#pragma once

#include <string>
#include <vector>

#include "eval/link_test_engine.h"

namespace eval {

std::string frameTableCsv(const std::vector<FrameRecord>& frames);

}  // namespace eval
