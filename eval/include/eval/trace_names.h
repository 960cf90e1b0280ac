// The names trace events go by in the CSV export (stable tokens for other programs) and in the
// session log (German words for people, like the rest of the tool).
#pragma once

#include <string>

#include "comm/trace.h"

namespace eval {

/// "rts", "cts", "sent", "line_error", ...
const char* csvName(comm::TraceKind kind);
/// "1"/"0" for lines, the byte's decimal value, "framing"/"parity"/"overrun"/"break".
std::string csvValue(const comm::TraceEvent& event);

/// "RTS ein", "gesendet 0x41 'A'", "Leitungsfehler Paritätsfehler", ... in UTF-8.
std::string logText(const comm::TraceEvent& event);
/// The German name of a line error kind: "Rahmenfehler", "Paritätsfehler", ...
const char* lineErrorName(comm::LineErrorKind kind);

}  // namespace eval
