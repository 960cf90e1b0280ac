/*
 * Exports trace events as CSV rows with a relative time in microseconds, a local wall-clock time,
 * a name and a value.
 */
#include "eval/trace_csv.h"

#include "eval/trace_names.h"

namespace eval {

std::int64_t connectedAt(std::span<const comm::TraceEvent> events, std::int64_t fallback) {
    for (const comm::TraceEvent& event : events)
        if (event.kind == comm::TraceKind::Opened)
            return event.timeNs;
    return fallback;
}

void writeCsv(std::ostream& out, std::span<const comm::TraceEvent> events,
              const ClockAnchor& anchor, std::int64_t originNs) {
    out << kCsvHeader << '\n';
    for (const comm::TraceEvent& event : events) {
        // Integer division cuts towards zero: 2,500 ns after the origin becomes 2. Events before
        // the origin get negative times.
        out << (event.timeNs - originNs) / 1000 << ','
            << isoLocalTime(anchor.wallTimeOf(event.timeNs)) << ',' << csvName(event.kind) << ','
            << csvValue(event) << '\n';
    }
    // Flushing first lets the check below see errors on buffered output too.
    out.flush();
    if (!out)
        throw std::ios_base::failure("CSV export failed");
}

}  // namespace eval
