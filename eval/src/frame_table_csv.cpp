/*
 * Turns frame records into a CSV table: a header row, then one row per frame in the order given,
 * with CRLF line ends.
 */
#include "eval/frame_table_csv.h"

#include <cstdio>

namespace eval {
namespace {

// A missing time gives an empty cell, which cannot be mistaken for a measured 0.000.
std::string milliseconds(const std::optional<double>& value) {
    if (!value)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

}  // namespace

std::string frameTableCsv(const std::vector<FrameRecord>& frames) {
    std::string csv = "sequence,status,time_ms,keyup_ms,round_trip_ms,byte_errors\r\n";
    for (const FrameRecord& frame : frames) {
        csv += std::to_string(frame.sequence) + "," + std::string(statusKey(frame.status)) + "," +
               milliseconds(frame.atMs) + "," + milliseconds(frame.keyUpMs) + "," +
               milliseconds(frame.roundTripMs) + "," + std::to_string(frame.byteErrors) + "\r\n";
    }
    return csv;
}

}  // namespace eval
