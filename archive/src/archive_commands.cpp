/*
 * Carries out one archive command and turns stored runs into text for a terminal, a CSV or JSON
 * export, or an HTML report. runArchiveCommand opens the archive and gets the runs asked for. The
 * list and show commands write straight to the output stream, while exports and reports are built
 * whole and then pass through deliver, which picks the file or the stream. Errors travel as
 * exceptions up to runArchiveCommand, which prints the message and returns 1.
 */
#include "archive/archive_commands.h"

#include <cstdio>
#include <fstream>

#include "archive/html_report.h"
#include "archive/run_archive.h"
#include "archive/run_json.h"
#include "archive/wall_time.h"
#include "eval/frame_table_csv.h"
#include "eval/link_report_writer.h"

namespace archive {
namespace {

// Cuts or pads to exactly `width` bytes, so that columns line up for ASCII text: 40 characters at
// width 28 become the first 27 and a "~". The width must be at least 1, or width - 1 wraps round.
std::string fitted(std::string text, std::size_t width) {
    if (text.size() > width)
        text = text.substr(0, width - 1) + "~";
    return text + std::string(width - text.size(), ' ');
}

std::string localTime(const RunRecord& run) {
    // "2026-12-18 06:44:04" at the offset the run had
    const std::string iso = offsetIso(run.startedAt, run.utcOffsetMinutes);
    // Position 10 holds the T between date and time; the eight characters after it end at the
    // seconds, which drops the milliseconds and the offset.
    return iso.substr(0, 10) + " " + iso.substr(11, 8);
}

void list(RunArchive& archive, const std::string& filter, std::ostream& out) {
    const auto runs = archive.list(filter);
    char line[192];
    std::snprintf(line, sizeof line, "%6s  %-19s  %-9s  %-28s  %-8s  %7s  %7s  %8s  %-11s  %s\n",
                  "id", "started (local)", "kind", "port", "role", "sent", "good", "PER %",
                  "outcome", "note");
    out << line;
    for (const RunRecord& run : runs) {
        char per[32] = "-";
        if (run.report.perPercent)
            std::snprintf(per, sizeof per, "%.3f", *run.report.perPercent);
        // The strings made inside this call live until it returns, so their c_str() pointers stay
        // valid for it.
        std::snprintf(
            line, sizeof line, "%6lld  %s  %-9s  %s  %-8s  %7llu  %7llu  %8s  %-11s  ",
            static_cast<long long>(run.id), localTime(run).c_str(), run.kind.c_str(),
            fitted(run.port.name, 28).c_str(), std::string(eval::roleKey(run.report.role)).c_str(),
            static_cast<unsigned long long>(run.report.sent),
            static_cast<unsigned long long>(run.report.counts.good), per, run.outcome.c_str());
        // The note bypasses the fixed buffer, where snprintf would cut a long one short.
        out << line << run.note << "\n";
    }
    out << runs.size() << (runs.size() == 1 ? " run" : " runs") << " in " << archive.file().string()
        << "\n";
}

std::string sweepText(const SweepRecord& sweep) {
    std::string text = "sweep of " + sweep.range.name + " from " +
                       std::to_string(sweep.range.from) + " to " + std::to_string(sweep.range.to) +
                       " by " + std::to_string(sweep.range.step) + ":\n";
    for (const eval::SweepPoint& point : sweep.points) {
        const eval::LinkTestReport& r = point.report;
        char line[200];
        // A step without an outcome or a PER shows "-" there, so that it is not mistaken for a
        // measured 0.
        std::snprintf(line, sizeof line, "  %s %u: %s, sent %llu, good %llu, PER %s %%\n",
                      sweep.range.name.c_str(), point.value,
                      std::string(r.outcome ? eval::outcomeKey(*r.outcome) : "-").c_str(),
                      static_cast<unsigned long long>(r.sent),
                      static_cast<unsigned long long>(r.counts.good),
                      r.perPercent ? std::to_string(*r.perPercent).c_str() : "-");
        text += line;
    }
    return text;
}

std::string rangeText(const RangeRecord& range) {
    std::string text = "base point: ";
    if (range.base) {
        char point[64];
        // Seven decimals of a degree resolve about a centimetre of latitude.
        std::snprintf(point, sizeof point, "%.7f, %.7f", range.base->latitude,
                      range.base->longitude);
        text += point;
    } else {
        text += "-";
    }
    text += "\npositions stored: " + std::to_string(range.tags.size()) + "\n";
    return text + eval::distanceBandsText(range.bands);
}

// The table --export --format csv writes: a profile's figures, a sweep's steps, or a link
// test's frames.
std::string csvOf(const RunRecord& run) {
    // Whichever result is present picks the table; a run with neither gets the frame table, even
    // if it has no frames.
    if (run.profile)
        return eval::profileCsv(*run.profile);
    if (run.sweep) {
        // Only the floor's median is kept with a run: the band leaves out the floor's spread.
        std::optional<eval::Summary> floor;
        // A stored floor of 1.5 ms becomes a summary with 0 in its first field and 1.5 in the
        // other five; without one, sweepCsv gets an empty optional.
        if (run.calibrationFloorMs)
            floor = eval::Summary{0,
                                  *run.calibrationFloorMs,
                                  *run.calibrationFloorMs,
                                  *run.calibrationFloorMs,
                                  *run.calibrationFloorMs,
                                  *run.calibrationFloorMs};
        return eval::sweepCsv(run.sweep->range, run.sweep->points, floor);
    }
    return eval::frameTableCsv(run.frames);
}

void show(const RunRecord& run, std::ostream& out) {
    out << "run " << run.id << " (" << run.kind << "), kl550r " << run.toolVersion << " on "
        << run.host << "\n"
        << "started " << offsetIso(run.startedAt, run.utcOffsetMinutes) << ", ended "
        << offsetIso(run.endedAt, run.utcOffsetMinutes) << "\n"
        << "outcome " << run.outcome << (run.reason.empty() ? "" : ": " + run.reason) << "\n"
        << "port " << run.port.name << " (device " << run.port.deviceName;
    // The vendor id alone decides whether the USB part appears, as it stays empty where the system
    // tells none.
    if (!run.port.usbVendorId.empty())
        out << ", USB " << run.port.usbVendorId << ":" << run.port.usbProductId << " "
            << run.port.usbVendor << " " << run.port.usbProduct << " serial " << run.port.usbSerial;
    out << "), " << run.lineSettings << "\noptions:";
    for (const auto& [name, value] : run.options)
        out << " " << name << "=" << value;
    out << "\n";
    if (run.profile)
        out << eval::profileText(*run.profile);
    else if (run.sweep)
        out << sweepText(*run.sweep);
    else
        out << eval::reportText(run.report);
    if (run.range)
        out << rangeText(*run.range);
    out << "calibration floor: ";
    if (run.calibrationFloorMs)
        out << *run.calibrationFloorMs << " ms\n";
    else
        out << "-\n";
    out << "frames stored: " << run.frames.size() << "\nnote: " << run.note << "\n";
}

// Writes to -o FILE, or to `out` without one.
void deliver(const ArchiveCommand& command, const std::string& text, std::ostream& out) {
    if (command.output.empty()) {
        out << text;
        return;
    }
    // Binary mode keeps the line ends as they were built, on Windows too; an existing file is
    // replaced.
    std::ofstream file(command.output, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer first, so the one check below covers a failed open, a failed
    // write and a disk that turns out full only at the flush.
    file.close();
    if (!file.good())
        throw std::runtime_error("cannot write '" + command.output.string() + "'");
}

}  // namespace

// Except for --list, an action needs at least one number in command.runs, as front() on an empty
// vector is undefined; takeArchiveArguments adds one with each such action.
int runArchiveCommand(const ArchiveCommand& command, const std::filesystem::path& defaultFile,
                      std::ostream& out, std::ostream& err) {
    const std::filesystem::path file = command.archive.empty() ? defaultFile : command.archive;
    try {
        if (command.action == ArchiveCommand::Action::SetNote) {
            // The one action that writes, hence the one ReadWrite open; the temporary archive
            // closes at the end of this statement.
            RunArchive(file, RunArchive::Access::ReadWrite)
                .setNote(command.runs.front(), command.note);
            return 0;
        }
        RunArchive archive(file, RunArchive::Access::ReadOnly);
        switch (command.action) {
            case ArchiveCommand::Action::List:
                list(archive, command.filter, out);
                break;
            case ArchiveCommand::Action::Show:
                show(archive.load(command.runs.front()), out);
                break;
            case ArchiveCommand::Action::Export: {
                // The run is loaded and its text built before deliver opens the output, so an
                // unknown number leaves an existing file untouched.
                const RunRecord run = archive.load(command.runs.front());
                deliver(command,
                        command.format == ArchiveCommand::Format::Csv ? csvOf(run) : runJson(run),
                        out);
                break;
            }
            case ArchiveCommand::Action::Report: {
                std::vector<RunRecord> runs;
                for (std::int64_t id : command.runs)
                    runs.push_back(archive.load(id));
                // The runs keep the order they were given in, and a single number the archive does
                // not hold ends the whole report before anything is written.
                deliver(command, htmlReport(runs), out);
                break;
            }
            // SetNote has already returned above and None has nothing to print; naming them makes
            // the switch cover each action.
            case ArchiveCommand::Action::None:
            case ArchiveCommand::Action::SetNote:
                return 0;
        }
    } catch (const std::exception& error) {
        err << error.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace archive
