// The trace as CSV for spreadsheets and scripts: one event a line with its time in
// microseconds since connecting, its wall-clock time (ISO 8601, milliseconds), event and value.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>

#include "comm/trace.h"
#include "eval/clock_anchor.h"

namespace eval {

inline constexpr const char* kCsvHeader = "time_us,wall_clock,event,value";

/// The time of the first "opened" event, else `fallback`: where "since connecting" counts from.
std::int64_t connectedAt(std::span<const comm::TraceEvent> events, std::int64_t fallback);

/// Writes the header and one line per event. Throws std::ios_base::failure when the stream
/// fails.
void writeCsv(std::ostream& out, std::span<const comm::TraceEvent> events,
              const ClockAnchor& anchor, std::int64_t originNs);

}  // namespace eval
