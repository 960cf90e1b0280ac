/*
 * Splices the measured floor, and the key-up and round-trip medians corrected by it, into a report
 * that is already JSON text; a figure that was not measured becomes null.
 */
#include "eval/floor_report_fields.h"

#include <cstdio>

namespace eval {
namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string median(const std::optional<Summary>& summary) {
    return summary ? number(summary->median) : "null";
}

// Without a floor, correctByFloor() hands the raw median back unchanged. A raw median of 25 over a
// floor median of 2 gives 23.000.
std::string corrected(const std::optional<Summary>& raw, const std::optional<Summary>& floor) {
    if (!raw)
        return "null";
    const CorrectedFigure figure = correctByFloor(raw->median, floor);
    return "{\"median\": " + number(figure.valueMs) + ", \"band\": " + number(figure.bandMs) + "}";
}

}  // namespace

std::string withFloorFields(std::string json, const LinkTestReport& report,
                            const std::optional<LineFloor>& floor) {
    // The fields go in before the last closing brace and start with a comma, so the object must
    // already hold a member. Text without a brace is returned as it came.
    const auto end = json.rfind('}');
    if (end == std::string::npos)
        return json;
    const std::optional<Summary> line = floor ? floor->lineMs : std::nullopt;
    const std::optional<Summary> byte = floor ? floor->byteMs : std::nullopt;
    const std::string fields =
        ", \"floor_known\": " + std::string(floor ? "true" : "false") +
        ", \"floor_line_ms\": " + median(line) + ", \"floor_byte_ms\": " + median(byte) +
        ", \"keyup_corrected_ms\": " + corrected(report.keyUpMs, line) +
        ", \"round_trip_corrected_ms\": " + corrected(report.roundTripMs, byte);
    json.insert(end, fields);
    return json;
}

}  // namespace eval
