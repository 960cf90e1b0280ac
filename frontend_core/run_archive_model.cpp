/*
 * Turns stored runs into the texts and tables a window shows, and carries out its edits and
 * exports. Each operation that needs the archive opens it for that call alone, read-only unless it
 * deletes or sets a note. refresh fills rows_ through the current filter, and setFilter, remove
 * and setNote end in it so the list follows the archive. Exceptions from the archive work are
 * caught at these methods and returned as text, where an empty string means success.
 */
#include "run_archive_model.h"

#include <cstdio>
#include <fstream>

#include "archive/archive_location.h"
#include "archive/html_report.h"
#include "archive/report_figures.h"
#include "archive/run_archive.h"
#include "archive/run_json.h"
#include "archive/run_replay.h"
#include "archive/wall_time.h"
#include "eval/frame_table_csv.h"
#include "eval/link_test_texts.h"

namespace app {
namespace {

// The decimal point is replaced by a comma after formatting: 10.0 becomes "10,00 %". A run without
// a value gets a dash, which keeps it distinct from a rate of zero.
std::string perText(const std::optional<double>& per) {
    if (!per)
        return "–";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", *per);
    std::string result = text;
    for (char& ch : result) {
        if (ch == '.')
            ch = ',';
    }
    return result;
}

RunArchiveModel::Row rowOf(const archive::RunRecord& run) {
    return {run.id,
            archive::germanDateTime(run.startedAt, run.utcOffsetMinutes),
            run.port.name,
            std::string(eval::link_texts::roleText(run.report.role)),
            std::to_string(run.report.counts.good) + " / " + std::to_string(run.report.sent),
            perText(run.report.perPercent),
            run.note};
}

std::string failed(const std::exception& error) {
    return std::string("Messreihen: ") + error.what();
}

// Replaces an existing file. Binary mode keeps the line ends exactly as the text has them on every
// platform.
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close, because buffered text may reach the disk only then and a full disk
    // would otherwise go unnoticed.
    if (!out.good()) {
        std::string message = "'";  // appended: see comparedRunName on GCC 12's false alarm
        message += file.string();
        message += "' kann nicht geschrieben werden";
        throw std::runtime_error(message);
    }
}

// Samples of a stored run's plot: as many as a window is wide, about.
constexpr int kReplaySteps = 400;

// One path for the whole program, created empty on first use; empty means that no archive was
// chosen.
std::filesystem::path& chosenArchive() {
    static std::filesystem::path file;
    return file;
}

}  // namespace

RunArchiveModel::RunArchiveModel(std::filesystem::path archiveFile)
    : file_(std::move(archiveFile)) {}

// Affects later calls of userArchive only; a model that already exists keeps the file it was built
// with.
void RunArchiveModel::useArchive(const std::filesystem::path& file) {
    chosenArchive() = file;
}

// The chosen file comes first, then the default path, and a file under the temporary folder when
// there is no default path.
std::filesystem::path RunArchiveModel::userArchive() {
    if (!chosenArchive().empty())
        return chosenArchive();
    const std::filesystem::path file = archive::defaultArchivePath();
    return file.empty() ? std::filesystem::temp_directory_path() / "kl550r" / "runs.sqlite" : file;
}

const std::vector<std::string>& RunArchiveModel::columnTitles() {
    // The order matches the fields of Row, which rowOf fills in the same order.
    static const std::vector<std::string> kTitles = {
        "Nr.", "Beginn", "Anschluss", "Rolle", "Rahmen (gut / gesendet)", "PER", "Bemerkung"};
    return kTitles;
}

std::string RunArchiveModel::refresh() {
    try {
        archive::RunArchive runs(file_, archive::RunArchive::Access::ReadOnly);
        std::vector<Row> rows;
        for (const archive::RunRecord& run : runs.list(filter_))
            rows.push_back(rowOf(run));
        // The list is swapped in only when every run was read, so a failure halfway never shows a
        // partial list.
        rows_ = std::move(rows);
        return {};
    } catch (const std::exception& error) {
        // The old rows go too, so the window does not offer runs that could not be read again.
        rows_.clear();
        return failed(error);
    }
}

std::string RunArchiveModel::setFilter(const std::string& text) {
    filter_ = text;
    return refresh();
}

std::string RunArchiveModel::listNote() const {
    return std::to_string(rows_.size()) + " Messreihen in " + file_.string();
}

std::string RunArchiveModel::deleteQuestion(const std::vector<std::int64_t>& ids) {
    if (ids.size() == 1)
        return "Messreihe Nr. " + std::to_string(ids.front()) +
               " mit allen Rahmen endgültig löschen?";
    return std::to_string(ids.size()) + " Messreihen mit allen Rahmen endgültig löschen?";
}

// Stops at the first run that cannot be removed; the ids after it are not tried.
std::string RunArchiveModel::remove(const std::vector<std::int64_t>& ids) {
    try {
        archive::RunArchive runs(file_, archive::RunArchive::Access::ReadWrite);
        for (std::int64_t id : ids)
            runs.remove(id);
    } catch (const std::exception& error) {
        // Shows what the archive holds after the failed attempt. The result is dropped on purpose,
        // so the caller gets the reason the deletion failed.
        refresh();
        return failed(error);
    }
    return refresh();
}

std::string RunArchiveModel::setNote(std::int64_t id, const std::string& note) {
    try {
        archive::RunArchive(file_, archive::RunArchive::Access::ReadWrite).setNote(id, note);
    } catch (const std::exception& error) {
        return failed(error);
    }
    // Reading again also applies the filter again, so a run whose new note no longer matches may
    // leave the list.
    return refresh();
}

std::string RunArchiveModel::notePrompt(std::int64_t id) {
    return "Bemerkung zu Messreihe Nr. " + std::to_string(id) + ":";
}

// Looks only in the rows last read. An id that is not listed gives an empty text, just like a run
// without a note.
std::string RunArchiveModel::noteOf(std::int64_t id) const {
    for (const Row& row : rows_) {
        if (row.id == id)
            return row.note;
    }
    return {};
}

std::string RunArchiveModel::write(const std::vector<std::int64_t>& ids, Format format,
                                   const std::filesystem::path& file) const {
    if (ids.empty())
        return run_archive_texts::kNothingChosen;
    try {
        archive::RunArchive runs(file_, archive::RunArchive::Access::ReadOnly);
        std::vector<archive::RunRecord> chosen;
        // All runs are loaded before the file is opened, so an id that fails to load leaves an
        // existing export file untouched.
        for (std::int64_t id : ids)
            chosen.push_back(runs.load(id));
        switch (format) {
            case Format::Csv:
                writeText(file, eval::frameTableCsv(chosen.front().frames));
                break;
            case Format::Json:
                writeText(file, archive::runJson(chosen.front()));
                break;
            case Format::Html:
                writeText(file, archive::htmlReport(chosen));
                break;
        }
    } catch (const std::exception& error) {
        return failed(error);
    }
    return {};
}

std::vector<std::pair<RunExportChoice, RunArchiveModel::Format>> RunArchiveModel::exportChoices(
    std::size_t runs) {
    const std::pair<RunExportChoice, Format> html{{"Bericht als HTML (*.html)", "*.html", "html"},
                                                  Format::Html};
    // Frames and a single run's data have no form for several runs, so two or more leave only the
    // report.
    if (runs > 1)
        return {html};
    return {{{"Rahmen als CSV (*.csv)", "*.csv", "csv"}, Format::Csv},
            {{"Messreihe als JSON (*.json)", "*.json", "json"}, Format::Json},
            html};
}

std::string RunArchiveModel::exportedNote(const std::string& file) {
    return "Exportiert: " + file;
}

// The id names a single run's report, such as kl550r-messreihe-3.html. Any other number of ids
// gives 0, so comparisons share one name and a later one replaces an earlier one in the same
// folder.
std::string RunArchiveModel::viewedReportName(const std::vector<std::int64_t>& ids) {
    return "kl550r-messreihe-" + std::to_string(ids.size() == 1 ? ids.front() : 0) + ".html";
}

// The view is filled field by field after the load, so its content counts only when the returned
// text is empty.
std::string RunArchiveModel::open(std::int64_t id, RunView& view) const {
    try {
        const archive::RunRecord run =
            archive::RunArchive(file_, archive::RunArchive::Access::ReadOnly).load(id);
        const Row row = rowOf(run);
        view.title = "Messreihe Nr. " + std::to_string(run.id);
        // Reason and note appear only when present: date, port, role and outcome, then the reason
        // in brackets, then the note after a colon.
        view.heading = row.date + ", " + row.port + ", " + row.role + ", " +
                       archive::germanOutcome(run.outcome) +
                       (run.reason.empty() ? "" : " (" + run.reason + ")") +
                       (run.note.empty() ? "" : ": " + run.note);
        view.figures = eval::link_texts::figureTexts(run.report);
        view.plot = archive::replayedPlot(run, kReplaySteps);
        view.frames = run.frames;
    } catch (const std::exception& error) {
        return failed(error);
    }
    return {};
}

// The table is built in a local value and handed over at the end, so on an error the caller's
// comparison keeps its old content.
std::string RunArchiveModel::compare(const std::vector<std::int64_t>& ids,
                                     Comparison& comparison) const {
    if (ids.size() < 2)
        return "Zum Vergleich bitte zwei oder mehr Messreihen wählen.";
    try {
        archive::RunArchive archive(file_, archive::RunArchive::Access::ReadOnly);
        std::vector<archive::RunRecord> runs;
        for (std::int64_t id : ids)
            runs.push_back(archive.load(id));
        Comparison result;
        result.columns.push_back(run_archive_texts::kFigureColumn);
        for (std::size_t k = 0; k < runs.size(); ++k)
            result.columns.push_back(archive::comparedRunName(runs, k));
        // Columns are numbered from 1 while k counts from 0. Three runs give six columns: the
        // figure, the three runs, then "Δ #2 − #1" and "Δ #3 − #1".
        for (std::size_t k = 1; k < runs.size(); ++k)
            result.columns.push_back("Δ #" + std::to_string(k + 1) + " − #1");
        for (const archive::ReportFigure& figure : archive::reportFigures()) {
            std::vector<std::string> row{figure.label};
            for (const archive::RunRecord& run : runs)
                row.push_back(archive::figureText(run, figure));
            // The cells follow the column order above: label, one value per run, then the
            // differences from the first run.
            for (std::size_t k = 1; k < runs.size(); ++k)
                row.push_back(archive::figureDifference(runs[k], runs.front(), figure));
            result.rows.push_back(std::move(row));
        }
        comparison = std::move(result);
    } catch (const std::exception& error) {
        return failed(error);
    }
    return {};
}

}  // namespace app
