/*
 * Builds the German read-outs from measurements, spans and times. Numbers with decimals pass
 * through german(), which swaps the point for a comma, and missing values become kNone. Wall-clock
 * texts go through timeOfDay(), which needs the clock anchor to turn a trace time into local time.
 * The functions keep no state and return new strings.
 */
#include "timeline_texts.h"

#include <cstdio>

#include "eval/trace_names.h"

namespace app::timeline_texts {

namespace {

// A number as printf writes it, with the German decimal comma.
std::string german(const char* format, double value) {
    // The buffer bounds the result: a longer number would be cut off, not overrun it.
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    std::string out(text);
    for (char& c : out)
        if (c == '.')
            c = ',';
    return out;
}

// The member pointer picks the figure, so one function serves five columns. A missing summary
// becomes an empty optional and thus a dash.
std::string optionalMillis(const std::optional<eval::Summary>& summary,
                           double eval::Summary::*figure) {
    return millis(summary ? std::optional<double>((*summary).*figure) : std::nullopt);
}

std::array<std::string, kColumnNames.size()> seriesCells(
    const std::optional<eval::Summary>& summary) {
    // The order must match kColumnNames, as the cells carry no names. Without a summary the count
    // is 0, not a dash.
    return {optionalMillis(summary, &eval::Summary::last),
            optionalMillis(summary, &eval::Summary::min),
            optionalMillis(summary, &eval::Summary::median),
            optionalMillis(summary, &eval::Summary::p95),
            optionalMillis(summary, &eval::Summary::max),
            std::to_string(summary ? summary->count : 0)};
}

}  // namespace

MeasurementTexts measurementTexts(const eval::Measurements& m) {
    // One row per series, in the order of kSeriesNames.
    return {{seriesCells(m.keyUp), seriesCells(m.ctsHold), seriesCells(m.firstByteAfterCts),
             seriesCells(m.onAir)},
            countersText(m)};
}

std::string millis(std::optional<double> value) {
    return value ? german("%.1f", *value) : kNone;
}

std::string countersText(const eval::Measurements& m) {
    std::string text = "Bytes gesendet: " + std::to_string(m.bytesSent) + " (" +
                       german("%.1f", m.sentPerSecond()) +
                       " Byte/s)\nBytes empfangen: " + std::to_string(m.bytesReceived) + " (" +
                       german("%.1f", m.receivedPerSecond()) + " Byte/s)\n";
    for (int kind = 0; kind < comm::kLineErrorKinds; ++kind)
        text += std::string(eval::lineErrorName(comm::LineErrorKind(kind))) + ": " +
                std::to_string(m.lineErrors[std::size_t(kind)]) + "\n";
    // The last counter has no line break after it, so the text does not end in an empty line.
    text += "Nicht gesendet (CTS aus): " + std::to_string(m.notSent) +
            "\nRTS ohne CTS: " + std::to_string(m.rtsWithoutCts) +
            "\nCTS ohne RTS: " + std::to_string(m.ctsWithoutRts);
    return text;
}

std::string spanText(std::int64_t ns, bool live) {
    std::string span;
    // The largest unit that reaches 1 is taken, with three significant digits: 90 s reads "1,5
    // min", 2,500,000 ns reads "2,5 ms".
    if (ns >= 60'000'000'000)
        span = german("%.3g", double(ns) / 60e9) + " min";
    else if (ns >= 1'000'000'000)
        span = german("%.3g", double(ns) / 1e9) + " s";
    else
        span = german("%.3g", double(ns) / 1e6) + " ms";
    return "Bereich: " + span + (live ? " (live)" : " (angehalten)");
}

std::string cursorsText(const eval::ClockAnchor& anchor, std::optional<std::int64_t> a,
                        std::optional<std::int64_t> b) {
    std::string text;
    for (auto [t, name] : {std::pair{a, "A"}, std::pair{b, "B"}})
        text +=
            std::string("Cursor ") + name + ": " + (t ? timeOfDay(anchor, *t, 6) : kNone) + "   ";
    // The difference is signed: it is negative when cursor B stands before A.
    if (a && b)
        text += "B − A: " + durationText(*b - *a);
    return text;
}

std::string dataFromText(const eval::ClockAnchor& anchor, std::int64_t fromNs) {
    return "Daten ab " + timeOfDay(anchor, fromNs, 3) + " (ältere Ereignisse sind verworfen)";
}

// The hours, minutes and seconds from the ISO form the session log writes too; the fraction
// from the time itself, to the microsecond.
std::string timeOfDay(const eval::ClockAnchor& anchor, std::int64_t timeNs, int fractionDigits) {
    const auto wall = anchor.wallTimeOf(timeNs);
    // Skips the ten characters of the date and the separator, then takes the eight of "07:03:04".
    std::string text = eval::isoLocalTime(wall).substr(11, 8);
    const std::int64_t micros =
        std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch()).count();
    // The remainder of a negative number is negative in C++; adding a million and reducing again
    // keeps the fraction from 0 to 999,999, so -1 becomes 999,999.
    const std::int64_t fraction = (micros % 1'000'000 + 1'000'000) % 1'000'000;
    char digits[16];
    if (fractionDigits == 3)
        std::snprintf(digits, sizeof digits, ".%03d", int(fraction / 1000));
    else if (fractionDigits == 6)
        std::snprintf(digits, sizeof digits, ".%06d", int(fraction));
    else
        digits[0] = '\0';
    return text + digits;
}

std::string durationText(std::int64_t ns) {
    return german("%.3f", double(ns) / 1e6) + " ms";
}

std::string notWrittenText(std::string_view path) {
    return "Kann " + std::string(path) + " nicht schreiben.";
}

std::string withoutMnemonic(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops the mark and copies the next character unseen, so "&&" yields one '&' and "P&NG"
        // yields "PNG". A lone '&' at the very end has nothing to mark and stays.
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace app::timeline_texts
