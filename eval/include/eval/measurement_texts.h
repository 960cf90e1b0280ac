// The link-test window's measurements beyond one test (the floor, the modem profile, a sweep):
// their controls, notes and the table's texts, beside the link test's own in link_test_texts.h,
// for every front end that shows them. UTF-8; '&' marks a mnemonic.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "eval/line_floor.h"
#include "eval/modem_profile.h"
#include "eval/sweep_result.h"

namespace eval::link_texts {

inline constexpr char kMeasureGroup[] = "Modem vermessen";
inline constexpr char kProfileButton[] = "Modem &vermessen …";
inline constexpr char kCalibrateButton[] = "&Messboden messen";
inline constexpr char kSweepButton[] = "S&weep";
inline constexpr char kMeasureStop[] = "Messung a&bbrechen";
inline constexpr char kSweepParameterLabel[] = "&Größe:";
inline constexpr char kSweepFromLabel[] = "V&on:";
inline constexpr char kSweepToLabel[] = "B&is:";
inline constexpr char kSweepStepLabel[] = "Sc&hrittweite:";

/// The settings a sweep steps, in the order the form offers them: the name kl550r-linktest
/// --sweep takes, the text, the unit's suffix and the range the form allows.
struct SweepChoice {
    const char* name;
    const char* text;
    const char* suffix;
    long long low;
    long long high;
    long long from;
    long long to;
    long long step;
};
inline constexpr std::array<SweepChoice, 4> kSweepChoices = {{
    {"pause", "Pause", " ms", 0, 60'000, 0, 200, 50},
    {"length", "Länge", " Byte", 1, 255, 16, 255, 60},
    {"turnaround", "Umschaltpause (Echo)", " ms", 0, 60'000, 0, 100, 25},
    {"keying-wait", "CTS-Wartezeit", " ms", 0, 60'000, 50, 250, 50},
}};

// Notes while and after a measurement runs.
inline constexpr char kNoteLinkTestRuns[] = "Ein Linktest läuft: erst stoppen, dann messen.";
inline constexpr char kNoteCalibrating[] =
    "Messboden wird gemessen (Loopback-Stecker: TxD–RxD, RTS–CTS) …";
inline constexpr char kNoteSweepNeedsSender[] =
    "Ein Sweep sendet: Rolle „Sender“ und eine feste Anzahl wählen; die Gegenstelle läuft als "
    "Echo oder Empfänger mit --repeat.";
inline constexpr char kNoteSweepRange[] =
    "Sweep: „Von“ darf nicht über „Bis“ liegen, "
    "die Schrittweite muss mindestens 1 sein, höchstens "
    "1000 Schritte.";
inline constexpr char kNoteStopped[] = "abgebrochen";
inline constexpr char kNoteMeasured[] = "Messung beendet.";
inline constexpr char kNoteSweepWithoutEcho[] =
    "Ohne „Auf Echo warten“ kennt der Sender weder PER noch Durchsatz: die Gegenstelle als Echo "
    "betreiben und das Häkchen setzen.";
inline constexpr char kNoFloor[] =
    "Kein Messboden für diesen Port: die Werte enthalten die Verzögerung des PCs.";

/// "Modem wird vermessen: Tastverzögerung …"
std::string profileStageNote(ProfileStage stage);
/// "Sweep pause: Schritt 2 von 5 (50 ms) …"
std::string sweepStepNote(const SweepChoice& choice, std::size_t step, std::size_t steps,
                          long long value);
/// "Gespeichert: a.json, a.csv" with the folder once.
std::string savedNote(const std::vector<std::string>& paths);
/// The end of a run that did not get through: what it kept and what it did not.
std::string stoppedNote(std::string_view reason, std::string_view missing);

/// The profile table: a figure's German name (by its key; the key itself if unknown).
std::string profileFigureName(std::string_view key);
/// A profile figure's note in German where it is one of the profile's known texts.
std::string profileNote(std::string_view note);
inline constexpr std::array<const char*, 5> kProfileColumns = {"Kenngröße", "Wert", "Unsicherheit",
                                                               "Messboden abgezogen", "Anmerkung"};
/// The value cell: "20.3 ms", or the note's German where nothing can be given.
std::array<std::string, 5> profileRow(const ProfileFigure& figure);

/// The floor's table: the two floors, median, p95 and max each.
inline constexpr std::array<const char*, 5> kFloorColumns = {"Messboden", "Median", "95 %",
                                                             "Maximum", "Proben"};
std::vector<std::array<std::string, 5>> floorRows(const LineFloor& floor);

/// The sweep's table: one row per step.
inline constexpr std::array<const char*, 5> kSweepColumns = {
    "Wert", "PER", "Durchsatz / Obergrenze", "Tastverzögerung (Median)", "Ergebnis"};
std::array<std::string, 5> sweepRow(const SweepChoice& choice, const SweepPoint& point);

}  // namespace eval::link_texts
