// The "Messreihen" window without a toolkit: the stored runs as the list shows them (date, port,
// role, frames, PER, note), a filter, and what the window's buttons do (open one run as the
// link-test window showed it, compare two or more figure by figure, a report, note, delete after
// a question, export). Each face shows rows and texts from here and asks the user; it decides
// nothing. Errors come back as German texts for the window's note line (empty when all went well).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "eval/link_plot_series.h"
#include "eval/link_test_engine.h"
#include "eval/link_test_texts.h"

namespace app {

/// The window's texts, the same in every face. UTF-8; a mnemonic is marked with '&'.
namespace run_archive_texts {
inline constexpr char kWindowTitle[] = "Messreihen";
inline constexpr char kMenuEntry[] = "&Messreihen …";
inline constexpr char kFilterLabel[] = "Filter:";
inline constexpr char kFilterHint[] = "Anschluss, Datum (2026-12-18), Bemerkung …";
inline constexpr char kOpen[] = "Ö&ffnen";
inline constexpr char kEditNote[] = "&Bemerkung …";
inline constexpr char kDelete[] = "&Löschen …";
inline constexpr char kExport[] = "&Exportieren …";
inline constexpr char kNothingChosen[] = "Keine Messreihe gewählt.";
inline constexpr char kChooseOne[] = "Bitte genau eine Messreihe wählen.";
inline constexpr char kDeleteTitle[] = "Messreihen löschen";
inline constexpr char kNoteTitle[] = "Bemerkung";
inline constexpr char kExportTitle[] = "Exportieren";
inline constexpr char kComparisonTitle[] = "Messreihen im Vergleich";
inline constexpr char kFigureColumn[] = "Kennzahl";
inline constexpr char kOk[] = "OK";
inline constexpr char kCancel[] = "Abbrechen";
}  // namespace run_archive_texts

/// Per file type the save dialog offers.
struct RunExportChoice {
    const char* description;  // "Rahmen als CSV (*.csv)"
    const char* pattern;      // "*.csv"
    const char* extension;    // "csv"
};

class RunArchiveModel {
  public:
    struct Row {
        std::int64_t id = 0;
        std::string date;  // "18.12.2026 06:44:04", local time of the run
        std::string port;
        std::string role;    // "Sender", "Echo", "Empfänger"
        std::string frames;  // "54 / 60": good of sent
        std::string per;     // "10,00 %", "–"
        std::string note;
    };
    enum class Format { Csv, Json, Html };
    /// One run as the link-test window showed it when it ended.
    struct RunView {
        std::string title;    // "Messreihe Nr. 3"
        std::string heading;  // when, where, how it ended, the note
        std::array<std::string, eval::link_texts::kFigureCount> figures;
        std::vector<eval::FrameRecord> frames;
        std::vector<eval::LinkPlotSeries::Sample> plot;
    };
    /// Two or more runs side by side: a row per figure, a column per run, then one per run
    /// after the first with its difference from the first.
    struct Comparison {
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
    };

    explicit RunArchiveModel(std::filesystem::path archiveFile);
    /// The user's archive (where the tool stores its runs), or the one useArchive chose.
    static std::filesystem::path userArchive();
    /// Makes `file` this program's archive (kl550r --archive FILE); empty: the user's.
    static void useArchive(const std::filesystem::path& file);

    static const std::vector<std::string>& columnTitles();
    const std::filesystem::path& archiveFile() const { return file_; }

    /// Reads the runs again, newest first, with the filter (text in port, date, note, ...).
    std::string refresh();
    std::string setFilter(const std::string& text);
    const std::string& filter() const { return filter_; }
    const std::vector<Row>& rows() const { return rows_; }

    /// The line under the list: how many runs it shows, from which file.
    std::string listNote() const;

    /// The question before deleting `ids` ("Messreihe Nr. 3 löschen?").
    static std::string deleteQuestion(const std::vector<std::int64_t>& ids);
    std::string remove(const std::vector<std::int64_t>& ids);
    std::string setNote(std::int64_t id, const std::string& note);
    /// "Bemerkung zu Messreihe Nr. 3:"
    static std::string notePrompt(std::int64_t id);
    /// The note as stored, for the dialog that edits it.
    std::string noteOf(std::int64_t id) const;
    /// Csv: the frames of the first run; Json: the whole first run; Html: the report of all
    /// (a comparison for two or more).
    std::string write(const std::vector<std::int64_t>& ids, Format format,
                      const std::filesystem::path& file) const;
    /// What the save dialog offers for `runs` runs (a comparison only as HTML), in its order.
    static std::vector<std::pair<RunExportChoice, Format>> exportChoices(std::size_t runs);
    /// "Exportiert: FILE"
    static std::string exportedNote(const std::string& file);
    /// The name a report opened for viewing gets in the temporary folder.
    static std::string viewedReportName(const std::vector<std::int64_t>& ids);

    /// Loads run `id` into `view`.
    std::string open(std::int64_t id, RunView& view) const;
    /// Loads the runs into `comparison`, the first (of `ids`) as the reference.
    std::string compare(const std::vector<std::int64_t>& ids, Comparison& comparison) const;

  private:
    std::filesystem::path file_;
    std::string filter_;
    std::vector<Row> rows_;
};

}  // namespace app
