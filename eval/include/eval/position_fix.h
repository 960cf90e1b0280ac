// A position as a GPS source reports it: where, how sure, since when. What a source does not
// give stays empty; nothing is estimated in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "eval/link_line.h"

namespace eval {

enum class FixMode : std::uint8_t { None, TwoD, ThreeD };

/// "none", "2d", "3d" (as GPX spells them).
std::string_view fixModeKey(FixMode mode);

struct PositionFix {
    FixMode mode = FixMode::None;
    double latitude = 0;                    // degrees north; meaningless without a fix
    double longitude = 0;                   // degrees east
    std::optional<double> altitude;         // metres above mean sea level
    std::optional<double> horizontalError;  // metres (gpsd's eph)
    std::optional<double> verticalError;    // metres (gpsd's epv)
    std::optional<double> hdop;             // NMEA: dilution of precision, no unit
    std::optional<double> vdop;
    /// UTC as ISO 8601 ("2026-12-18T06:00:01.000Z") when the source gave a date; empty else.
    std::string time;
    /// When the fix reached this program, on the link test's clock.
    TimePoint receivedAt{};
};

}  // namespace eval
