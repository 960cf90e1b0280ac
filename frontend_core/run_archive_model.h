// The "Messreihen" window without a toolkit: the stored runs as the list shows them (date, port,
// role, frames, PER, note), a filter, and what the window's buttons do (report of one run or a
// comparison, note, delete after a question, export). Each face shows rows and texts from here
// and asks the user; it decides nothing. Errors come back as German texts for the window's
// note line (empty when all went well).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace app {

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

    explicit RunArchiveModel(std::filesystem::path archiveFile);
    /// The user's archive (where the tool stores its runs).
    static std::filesystem::path userArchive();

    static const std::vector<std::string>& columnTitles();
    const std::filesystem::path& archiveFile() const { return file_; }

    /// Reads the runs again, newest first, with the filter (text in port, date, note, ...).
    std::string refresh();
    std::string setFilter(const std::string& text);
    const std::string& filter() const { return filter_; }
    const std::vector<Row>& rows() const { return rows_; }

    /// The question before deleting `ids` ("Messreihe Nr. 3 löschen?").
    static std::string deleteQuestion(const std::vector<std::int64_t>& ids);
    std::string remove(const std::vector<std::int64_t>& ids);
    std::string setNote(std::int64_t id, const std::string& note);
    /// The note as stored, for the dialog that edits it.
    std::string noteOf(std::int64_t id) const;
    /// Csv: the frames of the first run; Json: the whole first run; Html: the report of all
    /// (a comparison for two or more).
    std::string write(const std::vector<std::int64_t>& ids, Format format,
                      const std::filesystem::path& file) const;

  private:
    std::filesystem::path file_;
    std::string filter_;
    std::vector<Row> rows_;
};

}  // namespace app
