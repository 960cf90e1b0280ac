/*
 * Holds the report's figures as one table and turns them into text. Each entry says how to read a
 * value from a run and how to show it. Values stay unscaled until figureText or figureDifference
 * applies the display factor and rounds, and an empty optional stands for a figure the run does
 * not have, which both show as a dash.
 */
#include "archive/report_figures.h"

#include "german_numbers.h"

namespace archive {
namespace {

// Wraps a count so that it fits the common reader type; the result is never empty, and a count of
// 0 shows as 0. Doubles hold integers exactly up to 2^53.
std::optional<double> whole(std::uint64_t value) {
    return static_cast<double>(value);
}

// The two member pointers choose the series and the part of its summary, so one function serves
// all the key-up and round-trip entries. They are captured by value because the returned function
// outlives this call.
std::function<std::optional<double>(const RunRecord&)> summaryPart(
    std::optional<eval::Summary> eval::LinkTestReport::*series, double eval::Summary::*part) {
    return [series, part](const RunRecord& run) -> std::optional<double> {
        const auto& summary = run.report.*series;
        if (!summary)
            return std::nullopt;
        return (*summary).*part;
    };
}

}  // namespace

const std::vector<ReportFigure>& reportFigures() {
    using R = eval::LinkTestReport;
    using S = eval::Summary;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order here is the order of the rows in the HTML table. The closing 100 in two
    // entries turns a share into per cent: an RTS share of 0.425 shows as 42,5.
    static const std::vector<ReportFigure> kFigures = {
        {"Dauer (s)", "elapsed_s", 1,
         [](const RunRecord& r) { return std::optional(r.report.elapsedSeconds); }},
        {"Gesendet", "sent", 0, [](const RunRecord& r) { return whole(r.report.sent); }},
        {"Selbst übertragen", "transmitted", 0,
         [](const RunRecord& r) { return whole(r.report.transmitted); }},
        {"Gut", "good", 0, [](const RunRecord& r) { return whole(r.report.counts.good); }},
        {"Fehlerhaft", "corrupted", 0,
         [](const RunRecord& r) { return whole(r.report.counts.corrupted); }},
        {"Verloren", "lost", 0, [](const RunRecord& r) { return whole(r.report.counts.lost); }},
        {"Doppelt", "duplicated", 0,
         [](const RunRecord& r) { return whole(r.report.counts.duplicated); }},
        {"Vertauscht", "out_of_order", 0,
         [](const RunRecord& r) { return whole(r.report.counts.outOfOrder); }},
        {"Ohne CTS", "cts_timeouts", 0,
         [](const RunRecord& r) { return whole(r.report.ctsTimeouts); }},
        {"PER (%)", "per_percent", 2, [](const RunRecord& r) { return r.report.perPercent; }},
        {"Bytefehler", "byte_errors", 0,
         [](const RunRecord& r) { return whole(r.report.counts.byteErrors); }},
        {"Bytefehlerrate (%)", "byte_error_rate", 4,
         [](const RunRecord& r) { return r.report.byteErrorRate; }, 100},
        {"Rate der seriellen Leitung (B/s)", "serial_line_bytes_per_s", 1,
         [](const RunRecord& r) { return std::optional(r.report.serialLineBytesPerSecond); }},
        {"Durchsatz der Strecke (B/s)", "link_bytes_per_s", 1,
         [](const RunRecord& r) { return r.report.linkBytesPerSecond; }},
        {"Durchsatz netto (B/s)", "net_bytes_per_s", 1,
         [](const RunRecord& r) { return r.report.netBytesPerSecond; }},
        {"RTS-Anteil (%)", "rts_on_share", 1,
         [](const RunRecord& r) { return std::optional(r.report.rtsOnShare); }, 100},
        {"Tastverzögerung min (ms)", "keyup_min_ms", 1, summaryPart(&R::keyUpMs, &S::min)},
        {"Tastverzögerung Median (ms)", "keyup_median_ms", 1, summaryPart(&R::keyUpMs, &S::median)},
        {"Tastverzögerung p95 (ms)", "keyup_p95_ms", 1, summaryPart(&R::keyUpMs, &S::p95)},
        {"Tastverzögerung max (ms)", "keyup_max_ms", 1, summaryPart(&R::keyUpMs, &S::max)},
        {"Umlaufzeit min (ms)", "rtt_min_ms", 1, summaryPart(&R::roundTripMs, &S::min)},
        {"Umlaufzeit Median (ms)", "rtt_median_ms", 1, summaryPart(&R::roundTripMs, &S::median)},
        {"Umlaufzeit p95 (ms)", "rtt_p95_ms", 1, summaryPart(&R::roundTripMs, &S::p95)},
        {"Umlaufzeit max (ms)", "rtt_max_ms", 1, summaryPart(&R::roundTripMs, &S::max)},
        {"Kalibrierung (ms)", "calibration_floor_ms", 1,
         [](const RunRecord& r) { return r.calibrationFloorMs; }},
    };
    return kFigures;
}

std::string figureText(const RunRecord& run, const ReportFigure& figure) {
    const std::optional<double> value = figure.value(run);
    return value ? germanNumber(*value * figure.shownAs, figure.decimals) : "–";
}

std::string figureDifference(const RunRecord& run, const RunRecord& reference,
                             const ReportFigure& figure) {
    const std::optional<double> value = figure.value(run);
    const std::optional<double> base = figure.value(reference);
    // A missing value is not taken as zero, since that would show the other run's full value as a
    // difference.
    if (!value || !base)
        return "–";
    // Subtracts before rounding, so the result can differ from what the shown figures suggest:
    // 1.26 and 1.04 appear as 1,3 and 1,0 at one decimal, but their difference as +0,2.
    return germanDifference((*value - *base) * figure.shownAs, figure.decimals);
}

// Positions are shown counting from one, so index 2 with id 40 gives "#3 Nr. 40". The index must
// be below the number of runs.
std::string comparedRunName(const std::vector<RunRecord>& runs, std::size_t k) {
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string for an overlap.
    std::string name = "#";
    name += std::to_string(k + 1);
    name += " Nr. ";
    name += std::to_string(runs[k].id);
    return name;
}

}  // namespace archive
