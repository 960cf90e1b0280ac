// The link test's JSON report with the measurement floor taken off its key-up and round trip:
// extra fields after the existing ones, which stay as they are.
#pragma once

#include <optional>
#include <string>

#include "eval/line_floor.h"
#include "eval/link_test_engine.h"

namespace eval {

/// Adds to `json` (one object, as reportJson writes it) "floor_known", "floor_line_ms",
/// "floor_byte_ms", "keyup_corrected_ms" and "round_trip_corrected_ms" ({"median", "band"},
/// null where not measured). The key-up loses the line floor, the round trip the byte floor.
std::string withFloorFields(std::string json, const LinkTestReport& report,
                            const std::optional<LineFloor>& floor);

}  // namespace eval
