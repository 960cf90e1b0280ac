// Wall-clock times as the archive writes them: UTC in ISO 8601, the local offset a run had,
// and the local date and time a German reader expects.
#pragma once

#include <string>

#include "archive/run_record.h"

namespace archive {

/// "2026-12-18T05:44:04.123Z".
std::string utcIso(WallTime time);
/// "2026-12-18T06:44:04.123+01:00": the time at the given offset from UTC.
std::string offsetIso(WallTime time, int utcOffsetMinutes);
/// "18.12.2026 06:44:04": the time at the given offset, as the tool's German texts write it.
std::string germanDateTime(WallTime time, int utcOffsetMinutes);
/// This machine's local time minus UTC at `time`, in minutes.
int localUtcOffsetMinutes(WallTime time);

}  // namespace archive
