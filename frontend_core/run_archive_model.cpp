#include "run_archive_model.h"

#include <cstdio>
#include <fstream>

#include "archive/archive_location.h"
#include "archive/html_report.h"
#include "archive/run_archive.h"
#include "archive/run_json.h"
#include "archive/wall_time.h"
#include "eval/frame_table_csv.h"
#include "eval/link_test_texts.h"

namespace app {
namespace {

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

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out.good())
        throw std::runtime_error("'" + file.string() + "' kann nicht geschrieben werden");
}

}  // namespace

RunArchiveModel::RunArchiveModel(std::filesystem::path archiveFile)
    : file_(std::move(archiveFile)) {}

std::filesystem::path RunArchiveModel::userArchive() {
    const std::filesystem::path file = archive::defaultArchivePath();
    return file.empty() ? std::filesystem::temp_directory_path() / "kl550r" / "runs.sqlite" : file;
}

const std::vector<std::string>& RunArchiveModel::columnTitles() {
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
        rows_ = std::move(rows);
        return {};
    } catch (const std::exception& error) {
        rows_.clear();
        return failed(error);
    }
}

std::string RunArchiveModel::setFilter(const std::string& text) {
    filter_ = text;
    return refresh();
}

std::string RunArchiveModel::deleteQuestion(const std::vector<std::int64_t>& ids) {
    if (ids.size() == 1)
        return "Messreihe Nr. " + std::to_string(ids.front()) +
               " mit allen Rahmen endgültig löschen?";
    return std::to_string(ids.size()) + " Messreihen mit allen Rahmen endgültig löschen?";
}

std::string RunArchiveModel::remove(const std::vector<std::int64_t>& ids) {
    try {
        archive::RunArchive runs(file_, archive::RunArchive::Access::ReadWrite);
        for (std::int64_t id : ids)
            runs.remove(id);
    } catch (const std::exception& error) {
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
    return refresh();
}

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
        return "Keine Messreihe gewählt.";
    try {
        archive::RunArchive runs(file_, archive::RunArchive::Access::ReadOnly);
        std::vector<archive::RunRecord> chosen;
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

}  // namespace app
