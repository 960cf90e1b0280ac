/*
 * Builds the record of a finished link test, stores it in the run archive and runs queries on that
 * archive. archiveRun gathers settings, report, frames and times into one record and hands it to
 * archiveRecord, which also takes records built elsewhere. Storing and querying resolve the file
 * through the same helper, so with the same options a query looks where the runs were put. The two
 * storing functions let no exception out and report on standard error.
 */
#include "linktest_archive.h"

#include <cstdio>
#include <iostream>

#include "archive/archive_commands.h"
#include "archive/archive_location.h"
#include "archive/host_name.h"
#include "archive/port_identity.h"
#include "archive/run_storage.h"
#include "archive/wall_time.h"

namespace linktest {
namespace {

// The archive to use: --archive FILE, the user's, or with no home at all one in the temporary
// folder, so that a run still finds a place.
std::filesystem::path archiveFile(const archive::ArchiveCommand& command) {
    if (!command.archive.empty())
        return command.archive;
    std::filesystem::path file = archive::defaultArchivePath();
    if (file.empty()) {
        std::error_code error;
        // With an error_code the call returns an empty path instead of throwing; the result is
        // then the relative path kl550r/runs.sqlite, under the working directory.
        file = std::filesystem::temp_directory_path(error) / "kl550r" / "runs.sqlite";
    }
    return file;
}

// The archive keeps the report's own outcome and reason; a report without one (a test that
// never ended) counts as interrupted.
void setOutcome(archive::RunRecord& run) {
    if (!run.report.outcome) {
        run.outcome = archive::outcome::kInterrupted;
        run.reason = "the test did not end";
        return;
    }
    run.outcome = eval::outcomeKey(*run.report.outcome);
    run.reason = run.report.reason;
}

}  // namespace

void archiveRecord(const archive::ArchiveCommand& command, archive::RunRecord run) noexcept {
    try {
        const std::filesystem::path file = archiveFile(command);
        const archive::StoreResult stored = archive::storeRun(file, run);
        // Id 0 means the archive did not take the run; the unwritten text then follows the message
        // as it stands, since fputs adds no newline.
        if (stored.id != 0) {
            std::fprintf(stderr, "kl550r-linktest: stored as run %lld in '%s'\n",
                         static_cast<long long>(stored.id), file.string().c_str());
        } else {
            std::fprintf(stderr, "kl550r-linktest: %s\n", stored.message.c_str());
            std::fputs(stored.unwritten.c_str(), stderr);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kl550r-linktest: the run could not be stored: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "kl550r-linktest: the run could not be stored\n");
    }
}

void archiveRun(const archive::ArchiveCommand& command, const eval::LinkTestOptions& options,
                const eval::LinkTestEngine& engine, std::chrono::system_clock::time_point startedAt,
                std::optional<archive::RangeRecord> range,
                std::optional<double> calibrationFloorMs) noexcept {
    // Copying the report and frames can throw before archiveRecord's own handlers apply, and an
    // exception leaving a noexcept function ends the program.
    try {
        archive::RunRecord run;
        run.toolVersion = KL550R_VERSION;
        run.host = archive::hostName();
        run.port = archive::identifyPort(options.port);
        run.lineSettings = "9600 8N1";
        run.options = archive::settingsOptions(options.settings);
        run.startedAt = startedAt;
        run.endedAt = std::chrono::system_clock::now();
        run.utcOffsetMinutes = archive::localUtcOffsetMinutes(startedAt);
        run.report = engine.report();
        run.frames = engine.frames();
        // Reads run.report, so it must come after the report is filled in.
        setOutcome(run);
        run.note = command.note;
        run.range = std::move(range);
        run.calibrationFloorMs = calibrationFloorMs;
        archiveRecord(command, std::move(run));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kl550r-linktest: the run could not be stored: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "kl550r-linktest: the run could not be stored\n");
    }
}

// Has no handlers of its own: what a query throws reaches the caller.
int runArchiveQuery(const archive::ArchiveCommand& command) {
    return archive::runArchiveCommand(command, archiveFile(command), std::cout, std::cerr);
}

}  // namespace linktest
