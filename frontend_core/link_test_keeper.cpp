/*
 * Turns ended measurements into archive records and reports the result as one German line. The
 * link test, profile and sweep functions each pass a record builder to a shared helper, which
 * builds and stores inside one try block, so a failure becomes text instead of an exception. One
 * function chooses between profile and sweep by what the ended measurement carries, and another
 * wraps a window's running callback so that a link test is stored when it stops.
 */
#include "link_test_keeper.h"

#include <memory>

#include "archive/host_name.h"
#include "archive/port_identity.h"
#include "archive/run_storage.h"
#include "archive/wall_time.h"
#include "run_archive_model.h"

namespace app {
namespace {

// Stores the run and says in German where it went.
std::string keep(const archive::RunRecord& run, const std::filesystem::path& archiveFile) {
    // Resolved here rather than by the callers, so a failure to find the user's archive is also
    // caught by keepMade.
    const std::filesystem::path file =
        archiveFile.empty() ? RunArchiveModel::userArchive() : archiveFile;
    const archive::StoreResult stored = archive::storeRun(file, run);
    // An ID of 0 means the run is not in the archive. Then a fallback path says which file holds
    // it instead, and without one only the message is left to report.
    if (stored.id != 0)
        return "Gespeichert als Messreihe Nr. " + std::to_string(stored.id) + ".";
    if (!stored.fallback.empty())
        return "Nicht im Archiv gespeichert, sondern in " + stored.fallback.string() + " (" +
               stored.message + ").";
    return "Nicht gespeichert: " + stored.message;
}

// Runs `make` and keeps what it makes; whatever fails becomes the line that says so.
template <typename Make>
std::string keepMade(Make make, const std::filesystem::path& archiveFile) noexcept {
    try {
        // The record is built inside the try as well: the callers are noexcept, so an exception
        // from collecting the data would otherwise end the program.
        return keep(make(), archiveFile);
    } catch (const std::exception& error) {
        return std::string("Nicht gespeichert: ") + error.what();
    } catch (...) {
        return "Nicht gespeichert.";
    }
}

}  // namespace

std::string keepLinkTestRun(const eval::LinkTestEngine& engine, const std::string& portName,
                            std::chrono::system_clock::time_point startedAt, const LinkTestEnd& end,
                            const std::filesystem::path& archiveFile,
                            std::optional<archive::RangeRecord> range) noexcept {
    // Capturing by reference is fine because keepMade calls the builder once, before this function
    // returns; that single call is also why the range can be moved out.
    return keepMade(
        [&] {
            archive::RunRecord run;
            run.toolVersion = KL550R_VERSION;
            run.host = archive::hostName();
            run.port = archive::identifyPort(portName);
            run.lineSettings = "9600 8N1";
            run.options = archive::settingsOptions(engine.settings());
            run.startedAt = startedAt;
            // The end is the moment the record is built, so this has to be called promptly after
            // the test stops.
            run.endedAt = std::chrono::system_clock::now();
            // The offset belongs to the start time, so a run that crosses a clock change keeps the
            // offset it began with.
            run.utcOffsetMinutes = archive::localUtcOffsetMinutes(startedAt);
            run.report = engine.report();
            run.frames = engine.frames();
            run.outcome = end.outcome;
            run.reason = end.reason;
            run.range = std::move(range);
            return run;
        },
        archiveFile);
}

archive::RunContext runContext(const std::string& portName,
                               std::chrono::system_clock::time_point startedAt,
                               const std::optional<eval::LineFloor>& floor) {
    archive::RunContext context;
    context.toolVersion = KL550R_VERSION;
    context.portName = portName;
    context.startedAt = startedAt;
    context.floor = floor;
    return context;
}

std::string keepProfileRun(const archive::RunContext& context,
                           const eval::ProfileSettings& settings, const eval::ModemProfile& profile,
                           const std::filesystem::path& archiveFile) noexcept {
    return keepMade([&] { return archive::profileRecord(context, settings, profile); },
                    archiveFile);
}

std::string keepSweepRun(const archive::RunContext& context, const eval::LinkTestSettings& settings,
                         const eval::SweepRange& range, const std::vector<eval::SweepPoint>& points,
                         std::string_view outcome, const std::string& reason,
                         const std::filesystem::path& archiveFile) noexcept {
    return keepMade(
        [&] { return archive::sweepRecord(context, settings, range, points, outcome, reason); },
        archiveFile);
}

std::string keepMeasurement(const eval::EndedMeasurement& ended,
                            const std::filesystem::path& archiveFile) noexcept {
    // keepMade does not cover building the context, which copies strings and may throw, so this
    // noexcept function needs its own try.
    try {
        const archive::RunContext context =
            runContext(ended.portName, ended.startedAt, ended.floor);
        // A profile is looked at first and wins if sweep data is present too. Each kind needs all
        // its pointers before they are dereferenced.
        if (ended.profile != nullptr && ended.profileSettings != nullptr)
            return keepProfileRun(context, *ended.profileSettings, *ended.profile, archiveFile);
        if (ended.range != nullptr && ended.settings != nullptr && ended.points != nullptr)
            return keepSweepRun(context, *ended.settings, *ended.range, *ended.points,
                                ended.outcome, ended.reason, archiveFile);
        // Neither kind is complete: nothing is stored, and the empty line says nothing about it.
        return {};
    } catch (...) {
        return "Nicht gespeichert.";
    }
}

std::function<void(bool)> keepingRuns(std::function<void(bool)> owner,
                                      std::function<const eval::LinkTestEngine*()> engine,
                                      std::function<std::string()> portName,
                                      std::function<void(const std::string&)> kept,
                                      std::function<std::optional<archive::RangeRecord>()> range) {
    // Shared, because std::function may copy the callback: the copy that sees the end must read
    // the start noted by another. A call with true has to come first, or the stored start is the
    // clock's epoch.
    auto startedAt = std::make_shared<std::chrono::system_clock::time_point>();
    return [=](bool running) {
        if (running)
            *startedAt = std::chrono::system_clock::now();
        if (owner)
            owner(running);
        // The engine is asked for only at the end, after the owner has run; a null engine means
        // there is no run to keep. The engine, portName and kept callbacks must be set, while
        // owner and range may be empty.
        const eval::LinkTestEngine* ended = running ? nullptr : engine();
        if (ended == nullptr)
            return;
        const eval::LinkTestReport report = ended->report();
        // A report without an outcome is stored as "interrupted".
        const LinkTestEnd end{report.outcome ? eval::outcomeKey(*report.outcome) : "interrupted",
                              report.reason};
        // The empty path selects the user's archive.
        kept(keepLinkTestRun(*ended, portName(), *startedAt, end, {},
                             range ? range() : std::nullopt));
    };
}

}  // namespace app
