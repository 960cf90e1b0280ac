// A sweep's results: one link test per value of the swept setting, as CSV, JSON and a plot of
// PER, net throughput against the line's ceiling and key-up delay over the setting.
#pragma once

#include <string>
#include <vector>

#include "eval/line_floor.h"
#include "eval/link_test_engine.h"
#include "eval/linktest_modes.h"
#include "eval/png_image.h"

namespace eval {

struct SweepPoint {
    std::uint32_t value = 0;
    LinkTestReport report;
    /// Payload bytes a second the serial line carries at most with this step's frames.
    double ceilingBytesPerSecond = 0;
};

/// The line's ceiling for payloads of `payloadLength` bytes, one character every
/// `characterTime`: the frames' overhead taken off the line's rate.
double lineCeiling(std::uint16_t payloadLength, Nanoseconds characterTime);

/// One row per step: value, outcome, sent, good, PER, link and ceiling rate, their ratio,
/// key-up median and p95 (raw and with the floor off, with the band).
std::string sweepCsv(const SweepRange& range, const std::vector<SweepPoint>& points,
                     const std::optional<Summary>& floor);
std::string sweepJson(const SweepRange& range, const std::vector<SweepPoint>& points,
                      const std::optional<Summary>& floor);

/// Three panels over the swept value, top to bottom: PER (0 to 100 %, red), link throughput
/// as a share of the line's ceiling (0 to 1, blue), key-up median (0 to the largest, green).
/// A point not measured leaves a gap. Without axis text: the CSV has the numbers.
PngImage sweepPlot(const std::vector<SweepPoint>& points);

}  // namespace eval
