/*
 * Turns link test reports and frame records into the German texts of a user interface. figureTexts
 * builds one string for each figure of a report out of the small formatters above it, and
 * frameCell does the same for one cell of the frame table. The functions keep no state, and
 * figures that were not measured come out as a placeholder or an empty string.
 */
#include "eval/link_test_texts.h"

#include <cstdio>

#include "eval/frame_tally.h"

namespace eval::link_texts {
namespace {

// Numbers with a decimal point whatever the locale, as the CSV and Qt's QString::number.
std::string fixed(double value, int decimals = 1) {
    // snprintf cuts the text at 63 characters instead of overrunning the buffer. With the default
    // of one decimal, 2.25 ms and similar values lose their second digit.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Values of 1, 2.5, 4 and 5 become "min 1.0 / Median 2.5 / p95 4.0 / max 5.0 ms".
std::string summaryText(const std::optional<Summary>& summary) {
    if (!summary)
        return kNone;
    return "min " + fixed(summary->min) + " / Median " + fixed(summary->median) + " / p95 " +
           fixed(summary->p95) + " / max " + fixed(summary->max) + " ms";
}

// Without the sender's end-of-test total the PER can only be higher than shown.
std::string perText(const LinkTestReport& report) {
    if (!report.perPercent)
        return kNone;
    return std::string(report.perLowerBound ? "≥ " : "") + fixed(*report.perPercent, 2) + " % (" +
           std::string(ratingName(ratePer(*report.perPercent))) + ")";
}

// A report without an outcome belongs to a test that has not ended, hence "läuft".
std::string outcomeText(const LinkTestReport& report) {
    if (!report.outcome)
        return "läuft";
    switch (*report.outcome) {
        case LinkOutcome::Completed:
            return "abgeschlossen";
        case LinkOutcome::Interrupted:
            return "abgebrochen";
        case LinkOutcome::DeviceLost:
            return "Gerät verloren";
        case LinkOutcome::PortFailed:
            return "Port nicht geöffnet";
        case LinkOutcome::NothingReceived:
            return "nichts empfangen";
        case LinkOutcome::NoCts:
            return "kein CTS: nichts gesendet";
        case LinkOutcome::EndFrameMissing:
            return "Ende-Rahmen fehlt: PER ist eine Untergrenze";
    }
    return {};
}

std::string rateText(const std::optional<double>& bytesPerSecond) {
    return bytesPerSecond ? fixed(*bytesPerSecond) + " Byte/s" : std::string(kNone);
}

// Unlike rateText, a missing value gives an empty string here, so the table cell stays blank.
std::string milliseconds(const std::optional<double>& value) {
    return value ? fixed(*value) : std::string();
}

}  // namespace

std::string exportedNote(std::string_view path) {
    return "Tabelle nach " + std::string(path) + " exportiert.";
}

std::string notWrittenNote(std::string_view path) {
    return std::string(path) + " kann nicht geschrieben werden.";
}

// The position in the array is the meaning: the order must match whatever labels the kFigureCount
// figures. The sent count carries the same "≥" as the PER, since both rest on the total in the end
// frame.
std::array<std::string, kFigureCount> figureTexts(const LinkTestReport& r) {
    const FrameCounts& c = r.counts;
    char byteErrors[32] = "–";
    if (r.byteErrorRate)
        std::snprintf(byteErrors, sizeof byteErrors, "%.3g", *r.byteErrorRate);
    return {
        outcomeText(r),
        (r.perLowerBound ? "≥ " : "") + std::to_string(r.sent),
        std::to_string(c.good),
        std::to_string(c.corrupted),
        std::to_string(c.lost),
        std::to_string(c.duplicated) + " / " + std::to_string(c.outOfOrder),
        std::to_string(r.ctsTimeouts),
        std::to_string(r.late),
        perText(r),
        byteErrors,
        rateText(r.linkBytesPerSecond),
        rateText(r.serialLineBytesPerSecond),
        summaryText(r.keyUpMs),
        summaryText(r.roundTripMs),
    };
}

// Uses the enum value as index into kRoles, so both must keep the same order; a value beyond the
// table gives an empty text.
std::string_view roleText(LinkRole role) {
    const auto index = static_cast<std::size_t>(role);
    return index < kRoles.size() ? kRoles[index] : "";
}

std::string_view statusText(FrameRecord::Status status) {
    using Status = FrameRecord::Status;
    switch (status) {
        case Status::Sent:
            return "gesendet";
        case Status::CtsMissing:
            return "kein CTS";
        case Status::Good:
            return "gut";
        case Status::Corrupted:
            return "fehlerhaft";
        case Status::EchoMissing:
            return "kein Echo";
        case Status::Late:
            return "Echo verspätet";
    }
    return {};
}

// Column 2 turns milliseconds into seconds with three decimals, so 1234 ms reads "1.234". Any
// column from 5 on shows the byte errors.
std::string frameCell(const FrameRecord& frame, std::size_t column) {
    switch (column) {
        case 0:
            return std::to_string(frame.sequence);
        case 1:
            return std::string(statusText(frame.status));
        case 2:
            return fixed(frame.atMs / 1000.0, 3);
        case 3:
            return milliseconds(frame.keyUpMs);
        case 4:
            return milliseconds(frame.roundTripMs);
        default:
            return std::to_string(frame.byteErrors);
    }
}

// Drops each '&' that marks a shortcut and keeps the character after it: "&Port" becomes "Port"
// and "A && B" becomes "A & B". A single '&' at the very end stays.
std::string withoutMnemonic(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

}  // namespace eval::link_texts
