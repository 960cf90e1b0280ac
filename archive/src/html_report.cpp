/*
 * Builds one HTML page, with its style and plots inline, from a list of runs. htmlReport puts the
 * sections in order, and each section's function returns finished markup that is appended as it
 * is. A run is known by its index in the list: the same index gives its name, its swatch colour
 * and its plot line, so all sections must see the list in the same order. With several runs the
 * tables compare each one with the first; a single run gets its frame table instead.
 */
#include "archive/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "archive/report_figures.h"
#include "archive/wall_time.h"
#include "eval/link_test_texts.h"
#include "german_numbers.h"
#include "html_text.h"
#include "run_series.h"
#include "svg_plot.h"

namespace archive {
namespace {

// Rows of the frame table a one-run report shows; the rest is in the CSV export.
constexpr std::size_t kFrameRowsShown = 2000;
// The longest run's duration is cut into this many slices, and the resulting width is used for
// every run.
constexpr int kPerSlices = 20;
constexpr int kHistogramBins = 20;

// Goes into the page's style element unchanged. The class names tie it to the markup written
// below, such as num and diff for figure cells and differs for option rows, so a name changed in
// one place must be changed in the other.
constexpr std::string_view kStyle = R"css(
body { font-family: Arial, "Liberation Sans", Helvetica, sans-serif; font-size: 10pt;
       color: #000; background: #fff; margin: 16px 24px; }
h1 { font-size: 16pt; margin: 0 0 4px 0; }
h2 { font-size: 12pt; margin: 18px 0 6px 0; border-bottom: 1px solid #999; }
p.sub { margin: 0 0 8px 0; color: #333; }
table { border-collapse: collapse; margin: 4px 0; page-break-inside: avoid; }
th, td { border: 1px solid #bbb; padding: 2px 8px; text-align: left; vertical-align: top; }
th { background: #eee; font-weight: bold; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.diff { color: #444; font-style: italic; }
tr.differs td { background: #fff6d5; }
span.swatch { display: inline-block; width: 10px; height: 10px; margin-right: 4px; }
svg.plot { width: 720px; max-width: 100%; height: auto; display: block; margin: 4px 0 8px 0;
           page-break-inside: avoid; font-family: inherit; font-size: 11px; }
svg.plot .plot-title { font-size: 13px; font-weight: bold; }
svg.plot .grid { stroke: #ddd; stroke-width: 1; }
svg.plot .axis { stroke: #000; stroke-width: 1; }
svg.plot .none { fill: #777; }
p.more { color: #555; }
@media print { body { margin: 0; } h2 { page-break-after: avoid; } }
)css";

using Figure = ReportFigure;

// Seventeen significant digits are enough to read a double back without loss, so data-value keeps
// what the rounded cell text drops.
std::string exact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// "#2 Nr. 17", the run's short name in headings and legends.
std::string runName(const std::vector<RunRecord>& runs, std::size_t k) {
    return comparedRunName(runs, k);
}

// The colour depends only on the run's index, which the plots are given too, so a table heading
// can be matched to a curve.
std::string swatch(std::size_t k) {
    return "<span class=\"swatch\" style=\"background:" + seriesColour(static_cast<int>(k)) +
           "\"></span>";
}

// The text of the first cell is inserted without escaping, so callers pass fixed words; the run
// names are escaped.
std::string runHeaderRow(const std::vector<RunRecord>& runs, std::string_view first) {
    std::string row = "<tr><th>" + std::string(first) + "</th>";
    for (std::size_t k = 0; k < runs.size(); ++k)
        row += "<th>" + swatch(k) + escapeHtml(runName(runs, k)) + "</th>";
    return row + "</tr>\n";
}

// The dash appears only when vendor id and product name are both empty. The Windows lookup fills
// in no ids, so a port described there shows its names without the bracketed pair.
std::string usbText(const PortIdentity& p) {
    if (p.usbVendorId.empty() && p.usbProduct.empty())
        return "–";
    std::string text = p.usbVendor + " " + p.usbProduct;
    if (!p.usbVendorId.empty())
        text += " (" + p.usbVendorId + ":" + p.usbProductId + ")";
    if (!p.usbSerial.empty())
        text += ", Seriennr. " + p.usbSerial;
    return text;
}

std::string runsTable(const std::vector<RunRecord>& runs) {
    using Row = std::pair<const char*, std::function<std::string(const RunRecord&)>>;
    // Each row pairs a label with a function that takes its text from one run, so a new row needs
    // just one entry here. The functions return plain text, and the loop below escapes it.
    const Row rows[] = {
        {"Beginn",
         [](const RunRecord& r) {
             // Keeps only what follows the first 23 characters, the length of a stamp like
             // YYYY-MM-DDTHH:MM:SS.mmm, to show the UTC offset. This depends on offsetIso's
             // layout, and substr throws if the text is shorter than that.
             return germanDateTime(r.startedAt, r.utcOffsetMinutes) + " (" +
                    offsetIso(r.startedAt, r.utcOffsetMinutes).substr(23) + ")";
         }},
        {"Ende", [](const RunRecord& r) { return germanDateTime(r.endedAt, r.utcOffsetMinutes); }},
        {"Rolle",
         [](const RunRecord& r) { return std::string(eval::link_texts::roleText(r.report.role)); }},
        {"Ausgang",
         [](const RunRecord& r) {
             return germanOutcome(r.outcome) + (r.reason.empty() ? "" : ": " + r.reason);
         }},
        {"Anschluss", [](const RunRecord& r) { return r.port.name; }},
        {"Gerät", [](const RunRecord& r) { return r.port.deviceName; }},
        {"USB", [](const RunRecord& r) { return usbText(r.port); }},
        {"Leitung", [](const RunRecord& r) { return r.lineSettings; }},
        {"Rechner", [](const RunRecord& r) { return r.host; }},
        {"Version", [](const RunRecord& r) { return "kl550r " + r.toolVersion; }},
        {"Bemerkung",
         [](const RunRecord& r) { return r.note.empty() ? std::string("–") : r.note; }},
    };
    std::string html = "<table class=\"runs\">\n" + runHeaderRow(runs, "Messreihe");
    for (const auto& [label, text] : rows) {
        html += "<tr><th>" + std::string(label) + "</th>";
        for (const RunRecord& run : runs)
            html += "<td>" + escapeHtml(text(run)) + "</td>";
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

// Collects the option names of all runs in order of first appearance before writing any row,
// because runs of different kinds record different options. The linear search keeps that order,
// which a set would lose.
std::string optionsTable(const std::vector<RunRecord>& runs) {
    std::vector<std::string> names;
    for (const RunRecord& run : runs) {
        for (const auto& option : run.options) {
            if (std::find(names.begin(), names.end(), option.first) == names.end())
                names.push_back(option.first);
        }
    }
    std::string html = "<table class=\"options\">\n" + runHeaderRow(runs, "Einstellung");
    for (const std::string& name : names) {
        std::vector<std::string> values;
        for (const RunRecord& run : runs) {
            auto found = std::find_if(run.options.begin(), run.options.end(),
                                      [&](const auto& option) { return option.first == name; });
            values.push_back(found != run.options.end() ? found->second : "–");
        }
        // The set merges equal values, so more than one left means the runs disagree. The values
        // 50, 50 and a dash leave two, so a missing option also marks the row; a single run never
        // has a marked row.
        const bool differs = std::set<std::string>(values.begin(), values.end()).size() > 1;
        html += std::string(differs ? "<tr class=\"differs\">" : "<tr>") + "<th>" +
                escapeHtml(name) + "</th>";
        for (const std::string& value : values)
            html += "<td>" + escapeHtml(value) + "</td>";
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

// data-value holds the figure before its display factor is applied, while the cell text has it
// applied and rounded: a byte error rate of 0.0125 stays 0.0125 in the attribute and reads 1,2500
// in the cell. A figure that was not measured leaves the attribute empty.
std::string figureCell(const RunRecord& run, const Figure& figure) {
    const std::optional<double> value = figure.value(run);
    return "<td class=\"num\" data-run=\"" + std::to_string(run.id) + "\" data-figure=\"" +
           figure.column + "\" data-value=\"" + (value ? exact(*value) : "") + "\">" +
           figureText(run, figure) + "</td>";
}

std::string figuresTable(const std::vector<RunRecord>& runs) {
    std::string html = "<table class=\"figures\">\n<tr><th>Kennzahl</th>";
    for (std::size_t k = 0; k < runs.size(); ++k)
        html += "<th class=\"num\">" + swatch(k) + escapeHtml(runName(runs, k)) + "</th>";
    // Starts at the second run because the first is the reference. With one run neither this loop
    // nor its counterpart in the rows adds a cell, so headings and rows stay equally long.
    for (std::size_t k = 1; k < runs.size(); ++k)
        html += "<th class=\"num\">Δ #" + std::to_string(k + 1) + " − #1</th>";
    html += "</tr>\n";
    for (const Figure& figure : reportFigures()) {
        html += "<tr><th>" + std::string(figure.label) + "</th>";
        for (const RunRecord& run : runs)
            html += figureCell(run, figure);
        for (std::size_t k = 1; k < runs.size(); ++k)
            html += "<td class=\"num diff\">" + figureDifference(runs[k], runs.front(), figure) +
                    "</td>";
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

// Works in passes: the longest duration has to be known before the slices can be cut, and the
// highest rate before the axis can be set, so the lines are collected first and drawn last.
std::string perPlot(const std::vector<RunRecord>& runs) {
    double longest = 0;
    for (const RunRecord& run : runs)
        longest = std::max(longest, run.report.elapsedSeconds);
    // The lower bound of 0.001 s keeps the width above zero when no run has a duration. A longest
    // run of 60 s gives slices of 3 s.
    const double slice = std::max(longest, 0.001) / kPerSlices;
    SvgPlot plot("Paketfehlerrate über der Zeit", "Zeit seit Beginn (s)", "PER (%)");
    std::vector<std::vector<PlotPoint>> lines(runs.size());
    double highest = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        for (const PerSlice& s : perOverTime(runs[k], slice, kPerSlices)) {
            // A point sits in the middle of its slice, so the one from 3 s to 6 s is placed at 4.5
            // s. A slice without a rate passes its empty value on and counts as 0 only in the
            // search for the maximum.
            lines[k].push_back({(s.fromSeconds + s.toSeconds) / 2, s.perPercent()});
            highest = std::max(highest, s.perPercent().value_or(0));
        }
    }
    // Rates below 1 % get an axis up to 1; others are rounded up to a multiple of 5, so 1.2 gives
    // 5 and 12 gives 15. The time axis covers at least one second.
    plot.setRanges(std::max(longest, 1.0), highest < 1 ? 1 : std::ceil(highest / 5) * 5);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (!lines[k].empty())
            plot.addLine(lines[k], static_cast<int>(k), runName(runs, k));
    }
    return plot.svg();
}

std::string keyUpPlot(const std::vector<RunRecord>& runs) {
    // One call bins all the runs, so they share a start and a bin width and their steps can be
    // laid over each other.
    const Histogram histogram = keyUpHistogram(runs, kHistogramBins);
    SvgPlot plot("Tastverzögerung: Verteilung", "Tastverzögerung (ms)", "Anteil der Rahmen (%)");
    double highest = 0;
    for (const auto& shares : histogram.sharesPercent) {
        for (double share : shares)
            highest = std::max(highest, share);
    }
    plot.setXStart(histogram.from);
    // The right end is the start plus all bins: from 10 ms with bins of 2 ms it is 50 ms. The top
    // is rounded up to a multiple of ten and is at least 10, so a highest share of 34 % gives 40.
    plot.setRanges(histogram.from + histogram.binWidth * kHistogramBins,
                   std::ceil(std::max(highest, 1.0) / 10) * 10);
    for (std::size_t k = 0; k < histogram.sharesPercent.size(); ++k) {
        // A run without samples gets no steps; the others carry their sample count in brackets
        // after the name, since shares alone do not show how many frames they rest on.
        if (histogram.samples[k] > 0) {
            plot.addSteps(histogram.from, histogram.binWidth, histogram.sharesPercent[k],
                          static_cast<int>(k),
                          runName(runs, k) + " (" + std::to_string(histogram.samples[k]) + ")");
        }
    }
    return plot.svg();
}

std::string framesTable(const RunRecord& run) {
    std::string html =
        "<table class=\"frames\">\n<tr><th class=\"num\">Nr.</th><th>Status</th><th "
        "class=\"num\">Zeit (s)</th><th class=\"num\">Tastung (ms)</th><th "
        "class=\"num\">Umlaufzeit (ms)</th><th class=\"num\">Bytefehler</th></tr>\n";
    // Of 2500 frames, 2000 get a row and the note under the table reports the other 500.
    const std::size_t shown = std::min(run.frames.size(), kFrameRowsShown);
    for (std::size_t k = 0; k < shown; ++k) {
        const eval::FrameRecord& f = run.frames[k];
        html += "<tr><td class=\"num\">" + std::to_string(f.sequence) + "</td><td>" +
                std::string(eval::link_texts::statusText(f.status)) + "</td><td class=\"num\">" +
                germanNumber(f.atMs / 1000.0, 3) + "</td><td class=\"num\">" +
                germanNumber(f.keyUpMs, 1) + "</td><td class=\"num\">" +
                germanNumber(f.roundTripMs, 1) + "</td><td class=\"num\">" +
                std::to_string(f.byteErrors) + "</td></tr>\n";
    }
    html += "</table>\n";
    if (shown < run.frames.size()) {
        html += "<p class=\"more\">… und " + std::to_string(run.frames.size() - shown) +
                " weitere Rahmen (alle in der CSV-Ausgabe: kl550r-linktest --export " +
                std::to_string(run.id) + " --format csv).</p>\n";
    }
    return html;
}

}  // namespace

// A code that is not listed comes back unchanged, so a record with an unfamiliar outcome still
// shows something. The result may therefore be raw text, and runsTable escapes it like any other
// cell.
std::string germanOutcome(std::string_view outcome) {
    if (outcome == outcome::kCompleted)
        return "abgeschlossen";
    if (outcome == outcome::kStopped)
        return "angehalten";
    if (outcome == outcome::kInterrupted)
        return "unterbrochen";
    if (outcome == outcome::kFailed)
        return "fehlgeschlagen";
    // The link test's own outcomes.
    if (outcome == "device_lost")
        return "Gerät verloren";
    if (outcome == "port_failed")
        return "Port nicht geöffnet";
    if (outcome == "nothing_received")
        return "nichts empfangen";
    if (outcome == "no_cts")
        return "kein CTS: nichts gesendet";
    if (outcome == "end_frame_missing")
        return "Ende-Rahmen fehlt: PER ist eine Untergrenze";
    return std::string(outcome);
}

// The list must hold at least one run: with an empty one the title would call front() on an empty
// vector.
std::string htmlReport(const std::vector<RunRecord>& runs) {
    const bool comparison = runs.size() > 1;
    const std::string title = comparison
                                  ? "Vergleich von " + std::to_string(runs.size()) + " Messreihen"
                                  : "Messreihe Nr. " + std::to_string(runs.front().id);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>kl550r: " +
        escapeHtml(title) + "</title>\n<style>" + std::string(kStyle) +
        "</style>\n</head>\n<body>\n<h1>Verbindungstest: " + escapeHtml(title) +
        "</h1>\n<p class=\"sub\">Bericht von kl550r über " +
        (comparison ? "die Messreihen " : "die Messreihe ");
    for (std::size_t k = 0; k < runs.size(); ++k)
        html += (k > 0 ? ", " : "") + escapeHtml(runName(runs, k));
    html += comparison ? "; Differenzen jeweils gegen #1.</p>\n" : ".</p>\n";
    html += "<h2>Messreihen</h2>\n" + runsTable(runs);
    html += "<h2>Kennzahlen</h2>\n" + figuresTable(runs);
    html += "<h2>Verlauf</h2>\n" + perPlot(runs) + "\n" + keyUpPlot(runs) + "\n";
    html += "<h2>Einstellungen</h2>\n" + optionsTable(runs);
    if (!comparison)
        html += "<h2>Rahmen</h2>\n" + framesTable(runs.front());
    return html + "</body>\n</html>\n";
}

}  // namespace archive
