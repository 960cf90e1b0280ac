/*
 * Gives trace events their texts in two vocabularies: fixed English keys for the CSV export and
 * German wording for the log. isLine and isByte decide how the value byte is read, as a level or
 * as a character. An event that is neither, such as opening the port, has no value in either text,
 * except for line errors, whose value selects the name of the error.
 */
#include "eval/trace_names.h"

#include <cstdio>

namespace eval {

namespace {

using comm::TraceKind;

bool isLine(TraceKind kind) {
    return kind == TraceKind::Rts || kind == TraceKind::Dtr || kind == TraceKind::Cts ||
           kind == TraceKind::Dsr || kind == TraceKind::Dcd;
}

bool isByte(TraceKind kind) {
    return kind == TraceKind::ByteSent || kind == TraceKind::ByteReceived ||
           kind == TraceKind::NotSent;
}

const char* csvErrorName(std::uint8_t kind) {
    static const char* const names[] = {"framing", "parity", "overrun", "break"};
    // A number outside the table is exported as "unknown", whereas lineErrorName below wraps it
    // round to one of the known names.
    return kind < comm::kLineErrorKinds ? names[kind] : "unknown";
}

// The byte in hex, and as itself where it is printable ASCII.
std::string byteText(std::uint8_t byte) {
    char text[16];
    // The range leaves out control characters and 0x7F, so a received byte cannot break the log
    // line. 0x41 becomes "0x41 'A'", 0x0A just "0x0A".
    if (byte >= 0x20 && byte < 0x7F)
        std::snprintf(text, sizeof text, "0x%02X '%c'", byte, char(byte));
    else
        std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

const char* logName(TraceKind kind) {
    switch (kind) {
        case TraceKind::Opened:
            return "Port geöffnet";
        case TraceKind::Closed:
            return "Port geschlossen";
        case TraceKind::Rts:
            return "RTS";
        case TraceKind::Dtr:
            return "DTR";
        case TraceKind::Cts:
            return "CTS";
        case TraceKind::Dsr:
            return "DSR";
        case TraceKind::Dcd:
            return "DCD";
        case TraceKind::ByteSent:
            return "gesendet";
        case TraceKind::ByteReceived:
            return "empfangen";
        case TraceKind::LineError:
            return "Leitungsfehler";
        case TraceKind::NotSent:
            return "nicht gesendet";
    }
    // Reached only by a value that is no enumerator. As the switch has no default, compilers can
    // warn when a new kind lacks its case.
    return "?";
}

}  // namespace

const char* csvName(TraceKind kind) {
    switch (kind) {
        case TraceKind::Opened:
            return "opened";
        case TraceKind::Closed:
            return "closed";
        case TraceKind::Rts:
            return "rts";
        case TraceKind::Dtr:
            return "dtr";
        case TraceKind::Cts:
            return "cts";
        case TraceKind::Dsr:
            return "dsr";
        case TraceKind::Dcd:
            return "dcd";
        case TraceKind::ByteSent:
            return "sent";
        case TraceKind::ByteReceived:
            return "received";
        case TraceKind::LineError:
            return "line_error";
        case TraceKind::NotSent:
            return "not_sent";
    }
    return "unknown";
}

// Levels and bytes go out as decimal numbers, so a received 0x41 is "65". Opened and closed give
// an empty cell.
std::string csvValue(const comm::TraceEvent& event) {
    if (event.kind == TraceKind::LineError)
        return csvErrorName(event.value);
    if (isLine(event.kind) || isByte(event.kind))
        return std::to_string(event.value);
    return "";
}

const char* lineErrorName(comm::LineErrorKind kind) {
    static const char* const names[] = {"Rahmenfehler", "Paritätsfehler", "Überlauf", "Break"};
    // The order has to match the numbering of LineErrorKind and of csvErrorName's table, or log
    // and export would name the same error differently.
    return names[std::size_t(kind) % comm::kLineErrorKinds];
}

// Yields for example "RTS ein" for any non-zero level, or "empfangen 0x41 'A'" for a byte.
std::string logText(const comm::TraceEvent& event) {
    std::string text = logName(event.kind);
    if (isLine(event.kind))
        return text + (event.value ? " ein" : " aus");
    if (isByte(event.kind))
        return text + " " + byteText(event.value);
    if (event.kind == TraceKind::LineError)
        return text + " " + lineErrorName(comm::LineErrorKind(event.value));
    return text;
}

}  // namespace eval
