// Pairs the steady clock, which trace events are stamped with, with the wall clock, so that a
// steady time can be written as a date and time of day.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace eval {

struct ClockAnchor {
    std::int64_t steadyNs = 0;
    std::chrono::system_clock::time_point wall;

    /// Both clocks read now.
    static ClockAnchor now();
    std::chrono::system_clock::time_point wallTimeOf(std::int64_t steadyNs) const;
};

/// Local time in ISO 8601 with milliseconds and the UTC offset, e.g.
/// "2026-12-15T07:03:04.123+01:00".
std::string isoLocalTime(std::chrono::system_clock::time_point time);

}  // namespace eval
