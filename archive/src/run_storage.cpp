/*
 * Saves a finished run to the archive and, when that fails, looks for another place to keep it.
 * storeRun first tries the database, then a JSON file beside it, then one in the temporary folder,
 * and at last hands the JSON text back in the result. The message carries the original failure
 * along with what became of the run.
 */
#include "archive/run_storage.h"

#include <fstream>

#include "archive/run_json.h"
#include "archive/wall_time.h"

namespace archive {
namespace {

// Writes `text` to a file of that name that did not exist before, trying "-2", "-3", ... when
// one does; the path written, or empty when the folder takes nothing.
std::filesystem::path writeNewFile(const std::filesystem::path& wanted, const std::string& text) {
    std::error_code error;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::filesystem::path path = wanted;
        if (attempt > 1)
            path = wanted.parent_path() / (wanted.stem().string() + "-" + std::to_string(attempt) +
                                           wanted.extension().string());
        if (std::filesystem::exists(path, error))
            continue;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
            // Closing flushes the buffer, so a write that fails late, as on a full disk, shows in
            // the state tested next.
            out.close();
            if (out.good())
                return path;
        }
        std::filesystem::remove(path, error);  // a half-written file helps nobody
        // Another number would not help a folder that refuses the write, so the loop ends here.
        return {};
    }
    return {};
}

}  // namespace

// For runs.db and the time below, the name is runs.db.run-20261218T054404Z.json. Dropping the
// colons matters because Windows does not allow them in file names.
std::filesystem::path fallbackName(const std::filesystem::path& archiveFile, const RunRecord& run) {
    std::string stamp;
    for (char ch : utcIso(run.startedAt).substr(0, 19)) {  // 2026-12-18T05:44:04
        if (ch != '-' && ch != ':')
            stamp += ch;
    }
    return archiveFile.string() + ".run-" + stamp + "Z.json";
}

StoreResult storeRun(const std::filesystem::path& archiveFile, const RunRecord& run,
                     std::chrono::milliseconds busyTimeout) noexcept {
    StoreResult result;
    std::string why;
    try {
        RunArchive archive(archiveFile, RunArchive::Access::ReadWrite, busyTimeout);
        result.id = archive.store(run);
        return result;
    } catch (const std::exception& error) {
        why = error.what();
    } catch (...) {
        why = "the run archive '" + archiveFile.string() + "' failed";
    }
    // The fallback has its own try block because building the JSON and the paths can throw too.
    try {
        const std::string json = runJson(run);
        const std::filesystem::path beside = fallbackName(archiveFile, run);
        result.fallback = writeNewFile(beside, json);
        if (result.fallback.empty()) {
            std::error_code error;
            const auto temporary = std::filesystem::temp_directory_path(error);
            if (!error)
                result.fallback = writeNewFile(temporary / beside.filename(), json);
        }
        if (!result.fallback.empty()) {
            result.message =
                why + "; the run was written to '" + result.fallback.string() + "' instead";
        } else {
            // The caller must pass on unwritten in this case, as no file holds the run.
            result.message = why + "; no file could take the run either, so it follows here";
            result.unwritten = json;
        }
    } catch (...) {
        result.message = why + "; the run could not be written anywhere (out of memory)";
    }
    return result;
}

}  // namespace archive
