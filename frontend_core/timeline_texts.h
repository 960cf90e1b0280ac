// The texts of the timeline window, its measurements and the session log, for every front end
// that shows them: menu entries, buttons, dialog captions, and the read-outs the timeline's
// controller writes. UTF-8; a mnemonic is marked with '&' as Qt and Win32 both read it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "eval/clock_anchor.h"
#include "eval/measurements.h"

namespace app::timeline_texts {

/// The Options menu's two entries at its end, after a separator.
inline constexpr char kMenuEntry[] = "&Zeitachse und Messwerte …";
inline constexpr char kLogStart[] = "Sitzungs&protokoll starten …";
inline constexpr char kLogStop[] = "Sitzungs&protokoll beenden";
inline constexpr char kLogTitle[] = "Sitzungsprotokoll speichern unter";
inline constexpr char kLogFilter[] = "Textdateien (*.txt *.log)";
inline constexpr char kLogPattern[] = "*.txt;*.log";

inline constexpr char kWindowTitle[] = "KL-550-R   Zeitachse und Messwerte";
inline constexpr char kPause[] = "&Pause";
inline constexpr char kExportCsv[] = "&CSV exportieren …";
inline constexpr char kExportPng[] = "P&NG exportieren …";
inline constexpr char kCsvTitle[] = "Ereignisse als CSV speichern";
inline constexpr char kCsvFilter[] = "CSV-Dateien (*.csv)";
inline constexpr char kCsvPattern[] = "*.csv";
inline constexpr char kPngTitle[] = "Zeitachse als PNG speichern";
inline constexpr char kPngFilter[] = "PNG-Bilder (*.png)";
inline constexpr char kPngPattern[] = "*.png";
inline constexpr char kNetworkHint[] =
    "Hinweis: Über RFC 2217 (Netzwerk) sind die Zeiten jene, zu denen die Meldungen hier "
    "ankommen.";

inline constexpr char kMeasurementsGroup[] = "Messwerte (ms)";
inline constexpr char kReset[] = "&Zurücksetzen";
/// The four handshake series, on two lines each so that the table stays narrow.
inline constexpr std::array<const char*, 4> kSeriesNames = {
    "Key-up-Verzögerung\n(RTS ein → CTS ein)",
    "CTS-Haltezeit\nnach RTS aus",
    "Erstes Byte\nnach CTS",
    "Sendedauer\n(RTS ein → RTS aus)",
};
inline constexpr std::array<const char*, 6> kColumnNames = {"letzte", "min", "Median",
                                                            "95 %",   "max", "Anzahl"};
/// A figure not measured.
inline constexpr char kNone[] = "–";

/// The measurements as the table's cells (series by column) and the counters' lines.
struct MeasurementTexts {
    std::array<std::array<std::string, kColumnNames.size()>, kSeriesNames.size()> cells;
    std::string counters;
};
MeasurementTexts measurementTexts(const eval::Measurements& measurements);

/// "80,3" for a figure in milliseconds; "–" for none.
std::string millis(std::optional<double> value);
/// The counters as lines of text.
std::string countersText(const eval::Measurements& measurements);
/// "Bereich: 10 s (live)", "Bereich: 2,5 ms (angehalten)".
std::string spanText(std::int64_t spanNs, bool live);
/// "Cursor A: 07:03:04.123456   Cursor B: –   " and, once both are set, "B − A: 80,250 ms".
std::string cursorsText(const eval::ClockAnchor& anchor, std::optional<std::int64_t> a,
                        std::optional<std::int64_t> b);
/// "Daten ab 07:03:04.123 (ältere Ereignisse sind verworfen)".
std::string dataFromText(const eval::ClockAnchor& anchor, std::int64_t fromNs);
/// The wall-clock time of day of a steady time, "07:03:04.123456" with `fractionDigits`
/// digits after the seconds (0, 3 or 6).
std::string timeOfDay(const eval::ClockAnchor& anchor, std::int64_t timeNs, int fractionDigits);
/// A duration in milliseconds with three decimals, German style: "80,250 ms".
std::string durationText(std::int64_t ns);
/// An export that could not be written.
std::string notWrittenText(std::string_view path);

/// `text` without its mnemonic marks ("&&" stays a single '&').
std::string withoutMnemonic(std::string_view text);

}  // namespace app::timeline_texts
