#include "link_test_keeper.h"

#include <memory>

#include "archive/host_name.h"
#include "archive/port_identity.h"
#include "archive/run_storage.h"
#include "archive/wall_time.h"
#include "run_archive_model.h"

namespace app {

std::string keepLinkTestRun(const eval::LinkTestEngine& engine, const std::string& portName,
                            std::chrono::system_clock::time_point startedAt, const LinkTestEnd& end,
                            const std::filesystem::path& archiveFile) noexcept {
    try {
        archive::RunRecord run;
        run.toolVersion = KL550R_VERSION;
        run.host = archive::hostName();
        run.port = archive::identifyPort(portName);
        run.lineSettings = "9600 8N1";
        run.options = archive::settingsOptions(engine.settings());
        run.startedAt = startedAt;
        run.endedAt = std::chrono::system_clock::now();
        run.utcOffsetMinutes = archive::localUtcOffsetMinutes(startedAt);
        run.report = engine.report();
        run.frames = engine.frames();
        run.outcome = end.outcome;
        run.reason = end.reason;
        const std::filesystem::path file =
            archiveFile.empty() ? RunArchiveModel::userArchive() : archiveFile;
        const archive::StoreResult stored = archive::storeRun(file, run);
        if (stored.id != 0)
            return "Gespeichert als Messreihe Nr. " + std::to_string(stored.id) + ".";
        if (!stored.fallback.empty())
            return "Nicht im Archiv gespeichert, sondern in " + stored.fallback.string() + " (" +
                   stored.message + ").";
        return "Nicht gespeichert: " + stored.message;
    } catch (const std::exception& error) {
        return std::string("Nicht gespeichert: ") + error.what();
    } catch (...) {
        return "Nicht gespeichert.";
    }
}

std::function<void(bool)> keepingRuns(std::function<void(bool)> owner,
                                      std::function<const eval::LinkTestEngine*()> engine,
                                      std::function<std::string()> portName,
                                      std::function<void(const std::string&)> kept) {
    auto startedAt = std::make_shared<std::chrono::system_clock::time_point>();
    return [=](bool running) {
        if (running)
            *startedAt = std::chrono::system_clock::now();
        if (owner)
            owner(running);
        const eval::LinkTestEngine* ended = running ? nullptr : engine();
        if (ended == nullptr)
            return;
        const eval::LinkTestReport report = ended->report();
        const LinkTestEnd end{report.outcome ? eval::outcomeKey(*report.outcome) : "interrupted",
                              report.reason};
        kept(keepLinkTestRun(*ended, portName(), *startedAt, end));
    };
}

}  // namespace app
