#include "eval/link_report_writer.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace eval {
namespace {

std::string number(double value) {
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string optionalNumber(const std::optional<double>& value) {
    return value ? number(*value) : "null";
}

std::string summaryJson(const std::optional<Summary>& summary) {
    if (!summary)
        return R"({"min": null, "median": null, "p95": null, "max": null})";
    return R"({"min": )" + number(summary->min) + R"(, "median": )" + number(summary->median) +
           R"(, "p95": )" + number(summary->p95) + R"(, "max": )" + number(summary->max) + "}";
}

std::string summaryText(const std::optional<Summary>& summary) {
    if (!summary)
        return "-";
    return "min " + number(summary->min) + " / median " + number(summary->median) + " / p95 " +
           number(summary->p95) + " / max " + number(summary->max) + " ms";
}

std::string rating(const std::optional<double>& per) {
    if (!per)
        return "null";
    std::string quoted(1, '"');
    quoted += ratingKey(ratePer(*per));
    quoted += '"';
    return quoted;
}

}  // namespace

std::string reportJson(const LinkTestReport& r) {
    const FrameCounts& c = r.counts;
    std::ostringstream out;
    out << "{\"role\": \"" << roleKey(r.role)
        << "\", \"finished\": " << (r.finished ? "true" : "false")
        << ", \"elapsed_s\": " << number(r.elapsedSeconds) << ", \"sent\": " << r.sent
        << ", \"transmitted\": " << r.transmitted << ", \"good\": " << c.good
        << ", \"corrupted\": " << c.corrupted << ", \"lost\": " << c.lost
        << ", \"duplicated\": " << c.duplicated << ", \"out_of_order\": " << c.outOfOrder
        << ", \"cts_timeouts\": " << r.ctsTimeouts
        << ", \"per_percent\": " << optionalNumber(r.perPercent)
        << ", \"per_rating\": " << rating(r.perPercent) << ", \"byte_errors\": " << c.byteErrors
        << ", \"byte_error_rate\": " << optionalNumber(r.byteErrorRate)
        << ", \"gross_bytes_per_s\": " << number(r.grossBytesPerSecond)
        << ", \"net_bytes_per_s\": " << optionalNumber(r.netBytesPerSecond)
        << ", \"rts_on_share\": " << number(r.rtsOnShare)
        << ", \"keyup_ms\": " << summaryJson(r.keyUpMs)
        << ", \"round_trip_ms\": " << summaryJson(r.roundTripMs) << "}\n";
    return out.str();
}

std::string reportText(const LinkTestReport& r) {
    const FrameCounts& c = r.counts;
    std::ostringstream out;
    out << "role " << roleKey(r.role) << ", " << number(r.elapsedSeconds) << " s"
        << (r.finished ? "" : " (not finished)") << "\n"
        << "frames: sent " << r.sent << ", good " << c.good << ", corrupted " << c.corrupted
        << ", lost " << c.lost << ", duplicated " << c.duplicated << ", out of order "
        << c.outOfOrder << "; transmitted " << r.transmitted << ", CTS timeouts " << r.ctsTimeouts
        << "\n"
        << "PER: "
        << (r.perPercent ? number(*r.perPercent) + " % (" +
                               std::string(ratingKey(ratePer(*r.perPercent))) + ")"
                         : "-")
        << ", byte errors " << c.byteErrors << " (rate " << optionalNumber(r.byteErrorRate) << ")\n"
        << "throughput: gross " << number(r.grossBytesPerSecond) << " B/s, net "
        << optionalNumber(r.netBytesPerSecond) << " B/s, RTS on " << number(100.0 * r.rtsOnShare)
        << " %\n"
        << "key-up: " << summaryText(r.keyUpMs) << "\n"
        << "round trip: " << summaryText(r.roundTripMs) << "\n";
    return out.str();
}

}  // namespace eval
