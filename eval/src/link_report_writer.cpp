/*
 * Turns one LinkTestReport into two texts: a JSON object for programs and a few lines for people.
 * Both draw on the same fields through small formatters, which differ because a missing or
 * non-finite figure is null in JSON and a dash in the text. Neither text needs a finished test: a
 * running one has no outcome yet, which gives null in the first and "running" in the second.
 */
#include "eval/link_report_writer.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace eval {
namespace {

// JSON has no notation for infinity or NaN, so these become null; other values get three decimals,
// so 2.5 reads 2.500.
std::string number(double value) {
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// A figure for people: "-" where JSON says null.
std::string textNumber(double value) {
    return std::isfinite(value) ? number(value) : "-";
}

std::string optionalNumber(const std::optional<double>& value) {
    return value ? number(*value) : "null";
}

// The four keys stay present without a summary too, so a reader of the JSON finds the same shape
// either way.
std::string summaryJson(const std::optional<Summary>& summary) {
    if (!summary)
        return R"({"min": null, "median": null, "p95": null, "max": null})";
    return R"({"min": )" + number(summary->min) + R"(, "median": )" + number(summary->median) +
           R"(, "p95": )" + number(summary->p95) + R"(, "max": )" + number(summary->max) + "}";
}

std::string summaryText(const std::optional<Summary>& summary) {
    if (!summary)
        return "-";
    return "min " + textNumber(summary->min) + " / median " + textNumber(summary->median) +
           " / p95 " + textNumber(summary->p95) + " / max " + textNumber(summary->max) + " ms";
}

// A JSON string: the characters that must be escaped are, control characters as \u00XX.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole. Without the
            // unsigned cast in the test above, a signed char would make them negative and send
            // them to the escape branch.
            out += c;
        }
    }
    return out + '"';
}

std::string outcomeJson(const LinkTestReport& r) {
    return r.outcome ? quoted(outcomeKey(*r.outcome)) : "null";
}

// A rate for people: "-" where it is not known, never "null".
std::string rateText(const std::optional<double>& value) {
    return value ? textNumber(*value) + " B/s" : "-";
}

// Returns a complete JSON value, quotes included, because null must stand without them. The local
// string hides the function quoted() in this body.
std::string rating(const std::optional<double>& per) {
    if (!per)
        return "null";
    std::string quoted(1, '"');
    quoted += ratingKey(ratePer(*per));
    quoted += '"';
    return quoted;
}

}  // namespace

// The reason is free text and must pass through quoted(); the role key is a fixed word and goes in
// as it is. Optional figures go through helpers that test them before reading.
std::string reportJson(const LinkTestReport& r) {
    const FrameCounts& c = r.counts;
    std::ostringstream out;
    out << "{\"role\": \"" << roleKey(r.role)
        << "\", \"finished\": " << (r.finished ? "true" : "false")
        << ", \"outcome\": " << outcomeJson(r) << ", \"reason\": " << quoted(r.reason)
        << ", \"elapsed_s\": " << number(r.elapsedSeconds) << ", \"sent\": " << r.sent
        << ", \"transmitted\": " << r.transmitted << ", \"good\": " << c.good
        << ", \"corrupted\": " << c.corrupted << ", \"lost\": " << c.lost
        << ", \"duplicated\": " << c.duplicated << ", \"out_of_order\": " << c.outOfOrder
        << ", \"cts_timeouts\": " << r.ctsTimeouts << ", \"late\": " << r.late
        << ", \"per_percent\": " << optionalNumber(r.perPercent)
        << ", \"per_lower_bound\": " << (r.perLowerBound ? "true" : "false")
        << ", \"per_rating\": " << rating(r.perPercent) << ", \"byte_errors\": " << c.byteErrors
        << ", \"byte_error_rate\": " << optionalNumber(r.byteErrorRate)
        << ", \"serial_line_bytes_per_s\": " << number(r.serialLineBytesPerSecond)
        << ", \"link_bytes_per_s\": " << optionalNumber(r.linkBytesPerSecond)
        << ", \"net_bytes_per_s\": " << optionalNumber(r.netBytesPerSecond)
        << ", \"rts_on_share\": " << number(r.rtsOnShare)
        << ", \"keyup_ms\": " << summaryJson(r.keyUpMs)
        << ", \"round_trip_ms\": " << summaryJson(r.roundTripMs) << "}\n";
    return out.str();
}

// perLowerBound marks both the sent count and the PER as minimums. An empty reason and a late
// count of zero are left out, and the RTS share is shown as a percentage: 0.25 reads 25.000 %.
std::string reportText(const LinkTestReport& r) {
    const FrameCounts& c = r.counts;
    std::ostringstream out;
    out << "role " << roleKey(r.role) << ", " << textNumber(r.elapsedSeconds) << " s"
        << (r.finished ? "" : " (not finished)") << "\n"
        << "outcome: " << (r.outcome ? outcomeKey(*r.outcome) : std::string_view("running"))
        << (r.reason.empty() ? "" : " (" + r.reason + ")") << "\n"
        << "frames: sent " << r.sent << (r.perLowerBound ? " (at least)" : "") << ", good "
        << c.good << ", corrupted " << c.corrupted << ", lost " << c.lost << ", duplicated "
        << c.duplicated << ", out of order " << c.outOfOrder
        << (r.late > 0 ? ", late " + std::to_string(r.late) : "") << "; transmitted "
        << r.transmitted << ", CTS timeouts " << r.ctsTimeouts << "\n"
        << "PER: "
        << (r.perPercent
                ? std::string(r.perLowerBound ? "at least " : "") + textNumber(*r.perPercent) +
                      " % (" + std::string(ratingKey(ratePer(*r.perPercent))) + ")"
                : "-")
        << ", byte errors " << c.byteErrors << " (rate "
        << (r.byteErrorRate ? textNumber(*r.byteErrorRate) : "-") << ")\n"
        << "throughput: link " << rateText(r.linkBytesPerSecond) << ", serial line (sent) "
        << textNumber(r.serialLineBytesPerSecond) << " B/s, RTS on "
        << textNumber(100.0 * r.rtsOnShare) << " %\n"
        << "key-up: " << summaryText(r.keyUpMs) << "\n"
        << "round trip: " << summaryText(r.roundTripMs) << "\n";
    return out.str();
}

}  // namespace eval
