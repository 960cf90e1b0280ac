/*
 * Turns the measured points of a parameter sweep into a CSV table, a JSON object and a three-panel
 * plot. The small helpers at the top derive the optional figures of one point, and the outputs
 * share them. A figure that was not measured stays an empty optional until the output decides how
 * to show it: an empty cell in CSV, null in JSON, a gap in the plot. The ceiling stored in a point
 * is the yardstick for its measured link rate.
 */
#include "eval/sweep_result.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "eval/link_frame.h"

namespace eval {
namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// `none` is the output format's own word for a missing value: "" in CSV, "null" in JSON.
std::string optional(const std::optional<double>& value, const char* none) {
    return value ? number(*value) : std::string(none);
}

// Share of the ceiling as a fraction, so 1.0 means the link ran at its ceiling. A ceiling of 0,
// which lineCeiling returns for an unusable character time, gives no share instead of a division
// by zero.
std::optional<double> ceilingShare(const SweepPoint& point) {
    if (!point.report.linkBytesPerSecond || point.ceilingBytesPerSecond <= 0)
        return std::nullopt;
    return *point.report.linkBytesPerSecond / point.ceilingBytesPerSecond;
}

std::optional<double> keyUpMedian(const SweepPoint& point) {
    if (!point.report.keyUpMs)
        return std::nullopt;
    return point.report.keyUpMs->median;
}

// The key-up figures of one row. `corrected` carries meaning only while `keyUp` is set, so both
// writers test `keyUp` before they print any part of it.
struct Columns {
    std::optional<double> keyUp, keyUpP95;
    CorrectedFigure corrected;
};

Columns keyUpColumns(const SweepPoint& point, const std::optional<Summary>& floor) {
    Columns columns;
    columns.keyUp = keyUpMedian(point);
    if (point.report.keyUpMs)
        columns.keyUpP95 = point.report.keyUpMs->p95;
    if (columns.keyUp)
        columns.corrected = correctByFloor(*columns.keyUp, floor);
    return columns;
}

}  // namespace

// Payload bytes per second when frames follow each other without a pause: the character rate times
// the payload's part of the frame on the wire. At 1,000,000 ns per character the line carries 1000
// characters a second; if a payload of 100 took 125 characters on the wire, the ceiling would be
// 800.
double lineCeiling(std::uint16_t payloadLength, Nanoseconds characterTime) {
    if (characterTime.count() <= 0)
        return 0;
    const double charactersPerSecond = 1e9 / static_cast<double>(characterTime.count());
    return charactersPerSecond * payloadLength / static_cast<double>(wireLength(payloadLength));
}

std::string sweepCsv(const SweepRange& range, const std::vector<SweepPoint>& points,
                     const std::optional<Summary>& floor) {
    std::string csv = range.name +
                      ",outcome,sent,good,per_percent,link_bytes_per_s,ceiling_bytes_per_s,"
                      "ceiling_share,keyup_median_ms,keyup_p95_ms,keyup_corrected_ms,"
                      "keyup_band_ms,floor_ms\n";
    for (const SweepPoint& point : points) {
        const LinkTestReport& r = point.report;
        const Columns k = keyUpColumns(point, floor);
        // The order of these cells must match the header line above; nothing else ties the two
        // together. A point without an outcome is written as interrupted.
        csv += std::to_string(point.value) + "," +
               std::string(outcomeKey(r.outcome.value_or(LinkOutcome::Interrupted))) + "," +
               std::to_string(r.sent) + "," + std::to_string(r.counts.good) + "," +
               optional(r.perPercent, "") + "," + optional(r.linkBytesPerSecond, "") + "," +
               number(point.ceilingBytesPerSecond) + "," + optional(ceilingShare(point), "") + "," +
               optional(k.keyUp, "") + "," + optional(k.keyUpP95, "") + "," +
               (k.keyUp ? number(k.corrected.valueMs) : "") + "," +
               (k.keyUp ? number(k.corrected.bandMs) : "") + "," +
               (k.keyUp ? number(k.corrected.floorMs) : "") + "\n";
    }
    return csv;
}

std::string sweepJson(const SweepRange& range, const std::vector<SweepPoint>& points,
                      const std::optional<Summary>& floor) {
    std::string json = "{\"sweep\": \"" + range.name +
                       "\", \"from\": " + std::to_string(range.from) +
                       ", \"to\": " + std::to_string(range.to) +
                       ", \"step\": " + std::to_string(range.step) + ", \"steps\": [";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const SweepPoint& point = points[i];
        const LinkTestReport& r = point.report;
        const Columns k = keyUpColumns(point, floor);
        // The separator goes before each element but the first, so the array has no trailing comma
        // and an empty sweep gives "steps": [].
        json += std::string(i ? ", " : "") + "{\"value\": " + std::to_string(point.value) +
                ", \"outcome\": \"" +
                std::string(outcomeKey(r.outcome.value_or(LinkOutcome::Interrupted))) +
                "\", \"sent\": " + std::to_string(r.sent) +
                ", \"good\": " + std::to_string(r.counts.good) +
                ", \"per_percent\": " + optional(r.perPercent, "null") +
                ", \"link_bytes_per_s\": " + optional(r.linkBytesPerSecond, "null") +
                ", \"ceiling_bytes_per_s\": " + number(point.ceilingBytesPerSecond) +
                ", \"keyup_median_ms\": " + optional(k.keyUp, "null") +
                ", \"keyup_corrected_ms\": " + (k.keyUp ? number(k.corrected.valueMs) : "null") +
                ", \"keyup_band_ms\": " + (k.keyUp ? number(k.corrected.bandMs) : "null") +
                ", \"floor_ms\": " + (k.keyUp ? number(k.corrected.floorMs) : "null") + "}";
    }
    return json + "]}\n";
}

// Draws one panel each for error rate, share of the ceiling and median key-up time, from top to
// bottom. Points are spaced evenly by their index, not by their swept value.
PngImage sweepPlot(const std::vector<SweepPoint>& points) {
    constexpr int kWidth = 640, kPanel = 160, kMargin = 20;
    PngImage image(kWidth, 3 * kPanel + 2 * kMargin);
    const Rgb grey{200, 200, 200}, black{0, 0, 0};
    // Starting at 1 keeps the scale of the third panel above zero, even with no key-up figure at
    // all, so the division by tops[panel] below is defined.
    double keyUpTop = 1;
    for (const SweepPoint& point : points)
        keyUpTop = std::max(keyUpTop, keyUpMedian(point).value_or(0));
    const std::function<std::optional<double>(const SweepPoint&)> series[] = {
        [](const SweepPoint& p) { return p.report.perPercent; },
        [](const SweepPoint& p) { return ceilingShare(p); },
        [](const SweepPoint& p) { return keyUpMedian(p); },
    };
    // series, tops and colours are parallel arrays indexed by panel; a change to one needs the
    // same change in the others.
    const double tops[] = {100.0, 1.0, keyUpTop};
    const Rgb colours[] = {{200, 30, 30}, {30, 60, 200}, {20, 140, 40}};
    const int plotWidth = kWidth - 2 * kMargin;
    for (int panel = 0; panel < 3; ++panel) {
        // The panels start 170 pixels apart and are 140 high: y runs from 10 to 150, from 180 to
        // 320 and from 350 to 490.
        const int top = kMargin / 2 + panel * (kPanel + kMargin / 2);
        const int bottom = top + kPanel - kMargin;
        image.line(kMargin, top, kMargin, bottom, black);
        image.line(kMargin, bottom, kWidth - kMargin, bottom, black);
        image.line(kMargin, top, kWidth - kMargin, top, grey);
        std::optional<std::pair<int, int>> previous;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto value = series[panel](points[i]);
            if (!value) {
                // Forgetting the previous point breaks the curve here, so no line bridges a
                // missing value.
                previous.reset();
                continue;
            }
            // A lone point sits in the middle, which also avoids dividing by size() - 1 = 0. With
            // four points the second lands at 20 + 1 * 600 / 3 = 220.
            const int x = kMargin + (points.size() < 2 ? plotWidth / 2
                                                       : static_cast<int>(i) * plotWidth /
                                                             static_cast<int>(points.size() - 1));
            // Values beyond the scale are drawn on the panel's edge. An error rate of 50 in the
            // first panel gives share 0.5 and y = 150 - 70 = 80.
            const double share = std::clamp(*value / tops[panel], 0.0, 1.0);
            const int y = bottom - static_cast<int>(share * (bottom - top));
            image.fill(x - 2, y - 2, x + 2, y + 2, colours[panel]);
            if (previous)
                image.line(previous->first, previous->second, x, y, colours[panel]);
            previous = std::make_pair(x, y);
        }
    }
    return image;
}

}  // namespace eval
