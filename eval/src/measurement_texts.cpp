/*
 * Builds the German text that shows a modem measurement: progress notes, closing notes and rows of
 * table cells. The row builders take finished results, format each number through one helper and
 * start optional cells at kNone, so an absent value still fills its column. For the profile table,
 * profileRow draws on profileFigureName for the label and on profileNote for the translated
 * remark. Nothing here keeps state between calls, so the functions can be called in any order.
 */
#include "eval/measurement_texts.h"

#include <cstdio>
#include <utility>

#include "eval/link_test_texts.h"

namespace eval::link_texts {
namespace {

// The format must consume exactly one double, because that is all that is passed. For example
// "%.1f ms" with 12.34 gives "12.3 ms". snprintf cuts the text at 63 characters plus the
// terminator, so a longer result is shortened and never overruns the buffer.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The profile's own English texts for what it could not measure, in German; the rest of a
// note (a number, a reason from the port) follows as it is.
constexpr std::pair<std::string_view, std::string_view> kNotes[] = {
    {"not reported by the modem (no DCD)", "vom Modem nicht gemeldet (kein DCD)"},
    {"not measured", "nicht gemessen"},
    {"upper bound: ", "Obergrenze: "},
    {"limited by the serial line: the air is at least this fast",
     "durch die serielle Leitung begrenzt: die Luft ist mindestens so schnell"},
    {"no frame lost even without a gap", "auch ohne Lücke kein Rahmen verloren"},
    {"not reached: the air is as fast as the serial line, the buffer never fills",
     "nicht erreicht: die Luft ist so schnell wie die serielle Leitung, der Puffer läuft nie "
     "voll"},
    {"drops CTS (flow control)", "nimmt CTS weg (Flusssteuerung)"},
    {"drops bytes, CTS stays on", "verwirft Bytes, CTS bleibt"},
    {"bytes dropped when full (CTS stays on)", "Bytes verworfen, wenn voll (CTS bleibt)"},
    {"the long frame's echo did not come back whole", "das Echo des langen Rahmens kam nicht ganz"},
    {"no CTS for the long frame", "kein CTS für den langen Rahmen"},
    {"CTS dropped as flow control after ", "CTS als Flusssteuerung weggenommen nach "},
    {"no CTS within ", "kein CTS innerhalb "},
    {"DCD stayed on for ", "DCD blieb an für "},
};

}  // namespace

// The enum value serves as the array index and, plus one, as the part number: value 2 gives
// "Umschaltzeit" and "Teil 3 von 4". A new or reordered stage therefore needs kStages and the
// literal 4 changed with it, since the index is not checked.
std::string profileStageNote(ProfileStage stage) {
    static constexpr const char* kStages[] = {"Tastverzögerung", "Luftrate und Trägernachlauf",
                                              "Umschaltzeit", "Sendepuffer"};
    return std::string("Modem wird vermessen: ") + kStages[static_cast<std::size_t>(stage)] +
           " (Teil " + std::to_string(static_cast<int>(stage) + 1) + " von 4) …";
}

// The step is printed as passed, with no offset, so the caller counts from 1 if the display is to
// start there. The suffix follows the value directly; a space between number and unit has to be
// part of the suffix itself.
std::string sweepStepNote(const SweepChoice& choice, std::size_t step, std::size_t steps,
                          long long value) {
    return std::string("Sweep ") + choice.text + ": Schritt " + std::to_string(step) + " von " +
           std::to_string(steps) + " (" + std::to_string(value) + choice.suffix + ") …";
}

std::string savedNote(const std::vector<std::string>& paths) {
    if (paths.empty())
        return "Nichts gespeichert.";
    std::string note = "Gespeichert: ";
    // The separator goes before each path but the first, so two paths a and b read "Gespeichert:
    // a, b.".
    for (std::size_t i = 0; i < paths.size(); ++i)
        note += (i ? ", " : "") + paths[i];
    return note + ".";
}

// The reason is put in as it comes, without translation. An empty list of missing items drops its
// whole sentence, while the closing sentence about the kept results stays.
std::string stoppedNote(std::string_view reason, std::string_view missing) {
    std::string note = "Messung vorzeitig beendet (" + std::string(reason) + ").";
    if (!missing.empty())
        note += " Nicht gemessen: " + std::string(missing) + ".";
    return note + " Das Gemessene ist behalten.";
}

std::string profileFigureName(std::string_view key) {
    static constexpr std::pair<std::string_view, const char*> kNames[] = {
        {"keyup_median_ms", "Tastverzögerung, Median"},
        {"keyup_p95_ms", "Tastverzögerung, 95 %"},
        {"keyup_spread_ms", "Tastverzögerung, Streuung (max − min)"},
        {"air_rate_bytes_per_s", "Luftrate"},
        {"carrier_hold_ms", "Trägernachlauf nach dem letzten Byte"},
        {"turnaround_gap_ms", "Kürzeste Lücke ohne Verlust"},
        {"turnaround_ms", "Umschaltzeit (Lücke plus Tastverzögerung)"},
        {"tx_buffer_bytes", "Sendepuffer"},
        {"tx_buffer_behaviour", "Sendepuffer voll"},
    };
    // A linear search is enough for so short a table. A key that is not in it is returned
    // unchanged, so a new figure still gets a row, labelled with its raw key.
    for (const auto& [known, name] : kNames)
        if (known == key)
            return name;
    return std::string(key);
}

// Matches by prefix, and the first hit wins: "no CTS within 500 ms" becomes "kein CTS innerhalb
// 500 ms". If an entry is ever added that begins with another entry's text, the longer one must
// come first or it is never reached.
std::string profileNote(std::string_view note) {
    for (const auto& [english, german] : kNotes)
        if (note.starts_with(english))
            return std::string(german) + std::string(note.substr(english.size()));
    // Handles a bound such as "> 4096 bytes", which becomes "> 4096 Byte". Whatever follows "
    // bytes" is dropped; without that word the whole note is kept and " Byte" is appended.
    if (note.starts_with("> "))
        return std::string(note.substr(0, note.find(" bytes"))) + " Byte";
    return std::string(note);
}

// Cells are in the order name, value, uncertainty, floor, note. A figure with neither a value nor
// a note keeps kNone in its three number cells, unless it is the buffer behaviour, whose value
// cell is always its note when no number exists.
std::array<std::string, 5> profileRow(const ProfileFigure& f) {
    const std::string unit = f.unit == "bytes" ? "Byte" : f.unit;
    std::string value = kNone, uncertainty = kNone, floor = kNone;
    std::string note = profileNote(f.note);
    if (f.value) {
        value = formatted("%.1f", *f.value) + " " + unit;
        uncertainty = "± " + formatted("%.1f", f.uncertainty) + " " + unit;
        // A floor of exactly zero is shown as a bare "0" without decimals or unit, which sets it
        // apart from a small floor that merely rounds to "0.0 ms".
        floor = f.floorMs != 0 ? formatted("%.1f ms", f.floorMs) : "0";
    } else if (!f.note.empty() && f.key != "tx_buffer_behaviour") {
        // The value cell says why there is no number ("> 4096 Byte", "nicht gemeldet").
        value = note;
    } else if (f.key == "tx_buffer_behaviour") {
        // The behaviour is a text by nature, so it moves into the value cell and the note is
        // emptied to avoid saying it twice.
        value = note;
        note.clear();
    }
    return {profileFigureName(f.key), value, uncertainty, floor, note};
}

// Both rows are always returned, even when nothing was measured: a missing summary gives kNone for
// median, 95th percentile and maximum, and "0" as its count.
std::vector<std::array<std::string, 5>> floorRows(const LineFloor& floor) {
    auto row = [](const char* what, const std::optional<Summary>& s) {
        if (!s)
            return std::array<std::string, 5>{what, kNone, kNone, kNone, "0"};
        return std::array<std::string, 5>{what, formatted("%.2f ms", s->median),
                                          formatted("%.2f ms", s->p95),
                                          formatted("%.2f ms", s->max), std::to_string(s->count)};
    };
    return {row("Leitungswechsel (RTS → CTS)", floor.lineMs),
            row("Byte (geschrieben → gelesen)", floor.byteMs)};
}

std::array<std::string, 5> sweepRow(const SweepChoice& choice, const SweepPoint& point) {
    const auto figures = figureTexts(point.report);
    std::string share = kNone;
    // The share needs a measured rate and a positive ceiling. A rate of 480 under a ceiling of 960
    // reads "480 / 960 B/s": the two numbers stand side by side and no quotient is formed, so the
    // unit appears once.
    if (point.report.linkBytesPerSecond && point.ceilingBytesPerSecond > 0)
        share = formatted("%.0f", *point.report.linkBytesPerSecond) + " / " +
                formatted("%.0f B/s", point.ceilingBytesPerSecond);
    std::string keyUp = kNone;
    if (point.report.keyUpMs)
        keyUp = formatted("%.1f ms", point.report.keyUpMs->median);
    // The loss and outcome cells are picked out of figureTexts by the Figure enum, so that array
    // has to stay in the enum's order.
    return {std::to_string(point.value) + choice.suffix,
            figures[static_cast<std::size_t>(Figure::Per)], share, keyUp,
            figures[static_cast<std::size_t>(Figure::Outcome)]};
}

}  // namespace eval::link_texts
