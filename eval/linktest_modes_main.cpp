/*
 * Carries out the calibrate, sweep, profile and repeat modes, each running to its end on the
 * calling thread and returning the process's exit status. A mode opens the port through OpenPort,
 * checks its error text, measures, and lets the destructor close the port on whichever path it
 * returns. Calibration stores the line floor that sweep and profile load before they open the
 * port. The measuring calls get stopReason as a callback, so a stop request reaches them while
 * they run and comes out as 128 plus the signal's number. Results go to standard output, messages
 * to standard error.
 */
#include "linktest_modes_main.h"

#include <csignal>
#include <cstdio>
#include <fstream>

#include "archive/measurement_runs.h"
#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "eval/floor_calibration_store.h"
#include "eval/line_floor.h"
#include "eval/link_report_writer.h"
#include "eval/link_test_run.h"
#include "eval/modem_profile.h"
#include "eval/port_identity.h"
#include "eval/port_probe.h"
#include "eval/serial_port_line.h"
#include "eval/sweep_result.h"
#include "linktest_archive.h"
#include "linktest_interrupt.h"

namespace linktest {
namespace {

// The same numbers as in linktest_main.cpp, so a script reads one meaning in every mode; 2 stays
// reserved for wrong usage.
constexpr int kExitCompleted = 0;
constexpr int kExitPortFailed = 1;
constexpr int kExitNothingMeasured = 3;
// Between two tests of a sweep, so that the far side's echo or receiver has begun its next test.
constexpr eval::Milliseconds kSettle{300};

// An empty text means that no stop was requested. The number is read once, so a second signal
// arriving meanwhile cannot mix two answers.
std::string stopReason() {
    const int number = interruptedBy();
    if (number == 0)
        return {};
    return number == SIGINT    ? "interrupted by SIGINT"
           : number == SIGTERM ? "interrupted by SIGTERM"
                               : "interrupted by signal " + std::to_string(number);
}

void say(const std::string& text) {
    std::fputs(("kl550r-linktest: " + text + (text.ends_with('\n') ? "" : "\n")).c_str(), stderr);
}

// An empty path means the file was not asked for. A failed write is reported but leaves the exit
// status as it is. Binary mode keeps line ends as the writer made them on Windows too.
void writeFile(const std::string& path, const std::string& content) {
    if (path.empty())
        return;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // A stream that failed to open stays failed, so this one check covers opening, writing and
    // flushing.
    if (!file.flush())
        say("cannot write " + path);
}

// A directory given in the options wins over the default one. The result can be empty when there
// is no default, so callers test for that before using it.
std::filesystem::path calibrationDir(const eval::ModeOptions& modes) {
    return modes.calibrationDir.empty() ? eval::calibrationDirectory()
                                        : std::filesystem::path(modes.calibrationDir);
}

// The port as every mode opens it: 9600 8N1, no flow control, the events the probes need.
struct OpenPort {
    // Must stay declared before the port, which is constructed with it: members are destroyed in
    // reverse order, so the port goes first.
    comm::PumpedMainThread mainThread;
    comm::SerialPort port{mainThread};
    // Empty when the port opened and RTS was lowered. The open failure is kept here rather than
    // thrown, so a caller must check it before using the port.
    std::string error;

    explicit OpenPort(const std::string& device) {
        port.setDeviceName(device);
        port.setBaudrate(comm::Baudrate::Br9600);
        port.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Rlsd, comm::LineEvent::Error,
                               comm::LineEvent::RxChar, comm::LineEvent::TxEmpty});
        try {
            port.openPort();
            // Measurements start with RTS off. If this call throws, the port is already open, and
            // the destructor still closes it.
            port.setRtsLine(false);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    }
    // Exceptions are caught because one leaving a destructor would end the program. RTS is lowered
    // first, while the port can still take the call.
    ~OpenPort() {
        try {
            if (port.isPortOpen()) {
                port.setRtsLine(false);
                port.closePort();
            }
        } catch (const std::exception& failure) {
            say(failure.what());
        }
    }
};

std::string summaryLine(const char* what, const std::optional<eval::Summary>& s) {
    if (!s)
        return std::string(what) + ": not measured\n";
    char text[160];
    std::snprintf(text, sizeof text, "%s: median %.3f ms, p95 %.3f ms, max %.3f ms (%zu samples)\n",
                  what, s->median, s->p95, s->max, s->count);
    return text;
}

// Measures the port's own delay and keeps it under the port's identity. An aborted measurement
// writes and stores nothing; an incomplete one is printed, but not stored.
int calibrate(const eval::ModeOptions& modes, const eval::LinkTestOptions& options) {
    const eval::PortIdentity identity = eval::identifyPort(options.port);
    if (const std::string advice = eval::latencyAdvice(identity); !advice.empty())
        say(advice);
    OpenPort open(options.port);
    if (!open.error.empty()) {
        say(open.error);
        return kExitPortFailed;
    }
    eval::PortProbe probe(open.port, open.mainThread, stopReason);
    eval::LineFloor floor;
    try {
        floor = eval::measureLineFloor(probe);
    } catch (const eval::ProbeAborted& aborted) {
        say(std::string(aborted.what()) + "; nothing kept");
        return aborted.interrupted() ? 128 + interruptedBy() : kExitPortFailed;
    } catch (const std::exception& error) {
        say(std::string(error.what()) + "; nothing kept");
        return kExitPortFailed;
    }
    if (!floor.problem.empty())
        say(floor.problem);
    const std::string json = eval::floorJson(identity, floor);
    writeFile(modes.jsonFile, json);
    if (options.json)
        std::fputs(json.c_str(), stdout);
    else
        std::fputs((summaryLine("line change (RTS to CTS)", floor.lineMs) +
                    summaryLine("byte (written to read, line time off)", floor.byteMs))
                       .c_str(),
                   stdout);
    // Both figures are needed. With one missing, this returns before saveFloor, so a floor stored
    // earlier is left untouched.
    if (!floor.lineMs || !floor.byteMs)
        return kExitNothingMeasured;
    const auto directory = calibrationDir(modes);
    if (directory.empty()) {
        say("no place to keep the calibration: set XDG_CONFIG_HOME or HOME");
    } else {
        try {
            say("calibration kept in " + eval::saveFloor(directory, identity, floor).string());
        } catch (const std::exception& error) {
            say(error.what());
        }
    }
    return kExitCompleted;
}

// Takes the start time at the moment of the call, so call it before opening the port and
// measuring.
archive::RunContext runContext(const eval::LinkTestOptions& options,
                               const archive::ArchiveCommand& archiveCommand,
                               const std::optional<eval::LineFloor>& floor) {
    archive::RunContext context;
    context.toolVersion = KL550R_VERSION;
    context.portName = options.port;
    context.startedAt = std::chrono::system_clock::now();
    context.floor = floor;
    context.note = archiveCommand.note;
    return context;
}

int sweep(const eval::ModeOptions& modes, const eval::LinkTestOptions& options,
          const archive::ArchiveCommand& archiveCommand) {
    const auto floor = storedFloor(modes, options.port);
    const std::optional<eval::Summary> lineFloor = floor ? floor->lineMs : std::nullopt;
    const archive::RunContext context = runContext(options, archiveCommand, floor);
    OpenPort open(options.port);
    if (!open.error.empty()) {
        say(open.error);
        // A port that does not open still leaves a record, with no points and the reason.
        archiveRecord(archiveCommand,
                      archive::sweepRecord(context, options.settings, *modes.sweep, {},
                                           archive::outcome::kFailed, open.error));
        return kExitPortFailed;
    }
    std::string endedBecause;
    std::vector<eval::SweepPoint> points;
    const eval::Nanoseconds characterTime = eval::SerialPortLine(open.port).characterTime();
    bool stopped = false;
    for (const std::uint32_t value : modes.sweep->values()) {
        // A fresh copy for each step, so that one step's value never carries over into the next.
        eval::LinkTestSettings settings = options.settings;
        eval::applySweepValue(settings, *modes.sweep, value);
        // The ceiling is computed from the settings after the step's value was applied, so a step
        // that changes the payload length gets its own ceiling.
        eval::SweepPoint point{value,
                               eval::runLinkTest(open.port, open.mainThread, settings, stopReason),
                               eval::lineCeiling(settings.payloadLength, characterTime)};
        const auto outcome = point.report.outcome.value_or(eval::LinkOutcome::Interrupted);
        // Only these two end the sweep, and a report without an outcome counts as interrupted.
        // Other outcomes, such as NothingReceived, are kept as a point and the sweep goes on.
        if (outcome == eval::LinkOutcome::Interrupted || outcome == eval::LinkOutcome::DeviceLost) {
            say(modes.sweep->name + " " + std::to_string(value) + ": " + point.report.reason +
                "; the steps from here on were not measured");
            stopped = true;
            endedBecause = point.report.reason;
            // A step cut short is kept if it had sent anything; with nothing sent it would be a
            // point without data.
            if (point.report.sent > 0)
                points.push_back(point);
            break;
        }
        points.push_back(point);
        // The whole settle time: one pump returns at the port's first report.
        const auto settled = std::chrono::steady_clock::now() + kSettle;
        // If a pump returns after 120 ms, the next one waits the remaining 180. Rounding up turns
        // a rest of 0.4 ms into 1 ms instead of a zero wait that would spin. A stop request ends
        // the settling early.
        for (auto now = std::chrono::steady_clock::now(); now < settled && interruptedBy() == 0;
             now = std::chrono::steady_clock::now())
            open.mainThread.pumpFor(std::chrono::ceil<std::chrono::milliseconds>(settled - now));
    }
    // Reached after a stop as well, so the points measured until then are still written.
    const std::string json = eval::sweepJson(*modes.sweep, points, lineFloor);
    writeFile(modes.jsonFile, json);
    writeFile(modes.csvFile, eval::sweepCsv(*modes.sweep, points, lineFloor));
    if (!modes.pngFile.empty()) {
        try {
            eval::sweepPlot(points).save(modes.pngFile);
        } catch (const std::exception& error) {
            say(error.what());
        }
    }
    std::fputs(json.c_str(), stdout);
    std::fflush(stdout);
    // Whether a step was cut short is asked first: a signal that comes after the last step's test
    // leaves the sweep completed, with status 0.
    const std::string_view outcome = !stopped               ? archive::outcome::kCompleted
                                     : interruptedBy() != 0 ? archive::outcome::kInterrupted
                                                            : archive::outcome::kFailed;
    archiveRecord(archiveCommand, archive::sweepRecord(context, options.settings, *modes.sweep,
                                                       points, outcome, endedBecause));
    if (stopped)
        return interruptedBy() != 0 ? 128 + interruptedBy() : kExitPortFailed;
    // Without a stop each step adds a point, so this is empty only when the sweep had no values.
    return points.empty() ? kExitNothingMeasured : kExitCompleted;
}

// A receiver or echo that starts its next test as soon as one ends, on the port it keeps open,
// so that a sweep or a profile on the far side finds it listening. Ends when a test hears
// nothing within its idle timeout, or on a stop.
int repeat(const eval::LinkTestOptions& options) {
    OpenPort open(options.port);
    if (!open.error.empty()) {
        say(open.error);
        return kExitPortFailed;
    }
    for (;;) {
        const auto report =
            eval::runLinkTest(open.port, open.mainThread, options.settings, stopReason);
        const std::string text = options.json ? eval::reportJson(report) : eval::reportText(report);
        std::fputs(text.c_str(), stdout);
        // Flushed after every test, so that a reader on a pipe gets each report while the loop
        // goes on.
        std::fflush(stdout);
        switch (report.outcome.value_or(eval::LinkOutcome::Interrupted)) {
            case eval::LinkOutcome::Completed:
            case eval::LinkOutcome::EndFrameMissing:
                // Continues the outer loop, not the switch: the next test starts on the same open
                // port.
                continue;
            // Silence is the normal end here and gives 0, whereas a single test that receives
            // nothing gives 3.
            case eval::LinkOutcome::NothingReceived:
                return kExitCompleted;
            case eval::LinkOutcome::Interrupted:
                return 128 + interruptedBy();
            default:
                return kExitPortFailed;
        }
    }
}

int profile(const eval::ModeOptions& modes, const eval::LinkTestOptions& options,
            const archive::ArchiveCommand& archiveCommand) {
    const auto floor = storedFloor(modes, options.port);
    const archive::RunContext context = runContext(options, archiveCommand, floor);
    const eval::ProfileSettings settings;
    OpenPort open(options.port);
    if (!open.error.empty()) {
        say(open.error);
        // An empty profile carrying only the reason, so that the failed attempt is archived too.
        eval::ModemProfile nothing;
        nothing.abortedBecause = open.error;
        archiveRecord(archiveCommand, archive::profileRecord(context, settings, nothing));
        return kExitPortFailed;
    }
    eval::PortProbe probe(open.port, open.mainThread, stopReason);
    const eval::ModemProfile result = eval::profileModem(probe, floor, settings);
    writeFile(modes.jsonFile, eval::profileJson(result));
    writeFile(modes.csvFile, eval::profileCsv(result));
    // The temporary strings live until the whole call has finished, so their c_str() pointers hold
    // for fputs.
    std::fputs(options.json ? eval::profileJson(result).c_str() : eval::profileText(result).c_str(),
               stdout);
    std::fflush(stdout);
    archiveRecord(archiveCommand, archive::profileRecord(context, settings, result));
    // Checked only after the files, the output and the archive record are written, so an aborted
    // profile still leaves its result.
    if (!result.abortedBecause.empty()) {
        say(result.abortedBecause);
        return result.interrupted ? 128 + interruptedBy() : kExitPortFailed;
    }
    return kExitCompleted;
}

}  // namespace

// Returns nothing when there is no directory or no floor loaded for this port. The quiet flag
// drops the hint, as the plain test does.
std::optional<eval::LineFloor> storedFloor(const eval::ModeOptions& modes,
                                           const std::string& device, bool quiet) {
    const auto directory = calibrationDir(modes);
    auto floor =
        directory.empty() ? std::nullopt : eval::loadFloor(directory, eval::identifyPort(device));
    if (!floor && !quiet)
        say("no floor calibration for " + device +
            " (run --calibrate with a loopback plug): figures include the PC's own delay");
    return floor;
}

int runMode(const eval::ModeOptions& modes, const eval::LinkTestOptions& options,
            const archive::ArchiveCommand& archiveCommand) {
    switch (modes.mode) {
        case eval::LinkTestMode::Calibrate:
            return calibrate(modes, options);
        case eval::LinkTestMode::Sweep:
            return sweep(modes, options, archiveCommand);
        case eval::LinkTestMode::Profile:
            return profile(modes, options, archiveCommand);
        case eval::LinkTestMode::Test:
            break;
    }
    // Mode Test comes here for --repeat. A sender is refused with 2, the usage status, before any
    // port is opened.
    if (options.settings.role == eval::LinkRole::Sender) {
        say("--repeat is for a receiver or an echo");
        return 2;
    }
    return repeat(options);
}

}  // namespace linktest
