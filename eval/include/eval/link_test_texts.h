// The link-test window's texts and figures, for every front end that shows it: the labels of
// its form, its figures and its frame table, its notes, and the text each engine figure is
// shown as. UTF-8; a mnemonic is marked with '&' as Qt and Win32 both read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "eval/link_test_engine.h"

namespace eval::link_texts {

inline constexpr char kWindowTitle[] = "Linktest";
/// The Options menu's entry that opens the window.
inline constexpr char kMenuEntry[] = "&Linktest …";
/// The main window's note while a test has the port.
inline constexpr char kMainWindowNote[] = "Linktest läuft: das Sendefeld nimmt keine Eingaben an.";
inline constexpr char kSettingsGroup[] = "Einstellungen";
inline constexpr char kFiguresGroup[] = "Messwerte";
inline constexpr char kRoleLabel[] = "&Rolle:";
inline constexpr std::array<const char*, 3> kRoles = {"Sender", "Echo",
                                                      "Empfänger"};  // in LinkRole order
/// A role as the window, the run list and the report name it.
std::string_view roleText(LinkRole role);
inline constexpr char kLengthLabel[] = "&Länge:";
inline constexpr char kCountLabel[] = "&Anzahl:";
inline constexpr char kContinuous[] = "&Dauerbetrieb";
inline constexpr char kPauseLabel[] = "&Pause:";
inline constexpr char kTurnaroundLabel[] = "&Umschaltpause (Echo):";
inline constexpr char kAwaitEcho[] = "Auf &Echo warten";
inline constexpr char kStart[] = "&Start";
inline constexpr char kStop[] = "S&topp";
inline constexpr char kExportCsv[] = "CSV e&xportieren …";
inline constexpr char kByteSuffix[] = " Byte";
inline constexpr char kMsSuffix[] = " ms";
inline constexpr char kExportTitle[] = "Tabelle exportieren";
inline constexpr char kExportDefaultName[] = "linktest.csv";
inline constexpr char kExportFilter[] = "CSV-Dateien (*.csv)";
/// A figure not measured (yet).
inline constexpr char kNone[] = "–";

// Notes under the window.
inline constexpr char kNoteNotConnected[] =
    "Nicht verbunden: bitte erst im Hauptfenster verbinden.";
inline constexpr char kNoteRunning[] = "Test läuft.";
inline constexpr char kNoteEnded[] = "Test beendet.";
inline constexpr char kNotePortClosed[] = "Verbindung getrennt: Test abgebrochen.";
inline constexpr char kNoteDeviceLost[] = "Verbindung verloren: Test abgebrochen.";
inline constexpr char kNoteErrorPrefix[] = "Fehler: ";
std::string exportedNote(std::string_view path);
std::string notWrittenNote(std::string_view path);

/// The form's fields: their ranges and what the window starts with.
struct FieldRange {
    long long low;
    long long high;
    long long initial;
};
inline constexpr FieldRange kLengthRange{kMinPayload, kMaxPayload, 64};
inline constexpr FieldRange kCountRange{1, 10'000'000, 100};
inline constexpr FieldRange kPauseRange{0, 60'000, 0};
inline constexpr FieldRange kTurnaroundRange{0, 60'000, 50};

/// The figures the window shows, in their order.
enum class Figure : std::uint8_t {
    Outcome,
    Sent,
    Good,
    Corrupted,
    Lost,
    Duplicated,
    Cts,
    Late,
    Per,
    ByteError,
    LinkRate,
    SerialRate,
    KeyUp,
    RoundTrip,
};
inline constexpr std::size_t kFigureCount = 14;
struct FigureName {
    /// The value control's name (Qt's object name), for tests and accessibility.
    const char* name;
    const char* label;
};
inline constexpr std::array<FigureName, kFigureCount> kFigures = {{
    {"outcomeValue", "Ergebnis"},
    {"sentValue", "Gesendet"},
    {"goodValue", "Gut"},
    {"corruptedValue", "Fehlerhaft"},
    {"lostValue", "Verloren"},
    {"duplicatedValue", "Doppelt / vertauscht"},
    {"ctsValue", "Ohne CTS"},
    {"lateValue", "Echo verspätet"},
    {"perValue", "PER"},
    {"byteErrorValue", "Bytefehlerrate"},
    {"linkRateValue", "Durchsatz Funkstrecke"},
    {"serialRateValue", "Serielle Leitung (gesendet)"},
    {"keyUpValue", "Tastverzögerung"},
    {"roundTripValue", "Umlaufzeit"},
}};

/// Each figure's text for a report.
std::array<std::string, kFigureCount> figureTexts(const LinkTestReport& report);

/// The frame table's columns and the text of one cell.
inline constexpr std::size_t kFrameColumnCount = 6;
inline constexpr std::array<const char*, kFrameColumnCount> kFrameColumns = {
    "Nr.", "Status", "Zeit (s)", "Tastung (ms)", "Umlaufzeit (ms)", "Bytefehler"};
std::string_view statusText(FrameRecord::Status status);
std::string frameCell(const FrameRecord& frame, std::size_t column);

/// `text` without its mnemonic marks ("&&" stays a single '&').
std::string withoutMnemonic(std::string_view text);

}  // namespace eval::link_texts
