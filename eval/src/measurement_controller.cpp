/*
 * Runs calibrations, modem profiles and sweeps for a view, on a port that belongs to someone else.
 * Each measurement takes the same path: takePort closes the owner's port, launch hands a job to a
 * MeasurementWorker that works with a port of its own, and the job fills an Outcome. When the
 * worker is done, finished runs through post_, shows the results and reopens the owner's port.
 * measuring_ stays true from takePort to giveBack, also while reopening is retried, so no second
 * measurement can start in between.
 */
#include "eval/measurement_controller.h"

#include <fstream>

#include "eval/floor_calibration_store.h"
#include "eval/link_test_run.h"
#include "eval/link_test_texts.h"
#include "eval/measurement_texts.h"
#include "eval/port_identity.h"
#include "eval/port_probe.h"
#include "eval/serial_port_line.h"

namespace eval {

// Carries the results from the worker to the main thread. The job writes it while it runs and
// finished reads it only after the worker has reported its end, which is why it has no lock. Which
// of floor, profile and range is set tells show the kind of measurement; after an aborted
// calibration none of them is.
struct MeasurementController::Outcome {
    std::optional<LineFloor> floor;
    std::optional<ModemProfile> profile;
    std::optional<SweepRange> range;
    /// The link test a sweep varies, and the floor a profile or sweep was corrected by.
    LinkTestSettings settings;
    std::optional<LineFloor> floorUsed;
    // Index into texts::kSweepChoices, which show needs to format the rows of a sweep.
    std::size_t choice = 0;
    std::vector<SweepPoint> points;
    // Compared with the number of points at the end to tell how many steps a stopped sweep still
    // lacked.
    std::size_t plannedSteps = 0;
    // Stays empty if the picture could not be written.
    std::filesystem::path plot;
    std::vector<std::filesystem::path> saved;
    /// Notes for the user beyond the table: files not written, the floor missing, advice.
    std::vector<std::string> remarks;
    /// Why the measurement ended before its end (stop, device lost, port not opened).
    std::string stoppedBecause;
    // Tells a vanished device from a stop by the user. It decides whether reopen tries the port
    // again at all.
    bool deviceLost = false;
};

namespace {

namespace texts = link_texts;
namespace fs = std::filesystem;

// UTC, for file names that sort in time order: 20261218-094501.
std::string timeStamp() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u-%02lld%02lld%02lld", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

template <typename Row>
std::vector<std::string> cells(const Row& row) {
    return std::vector<std::string>(row.begin(), row.end());
}

std::vector<std::string> columns(const std::array<const char*, 5>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// The whole settle time between two steps, whatever the port reports meanwhile (one pump
// returns at its first report); a stop, which wakes the pump, ends it.
void settle(comm::PumpedMainThread& main, const MeasurementWorker::StopRequest& stop) {
    // The end is fixed once and the remaining time worked out anew for each pump, so early returns
    // do not lengthen the wait. Rounding up keeps a remainder below one millisecond from becoming
    // a wait of 0, which would spin.
    const auto end = std::chrono::steady_clock::now() + MeasurementController::kSweepSettle;
    for (auto now = std::chrono::steady_clock::now(); now < end && stop().empty();
         now = std::chrono::steady_clock::now())
        main.pumpFor(std::chrono::ceil<std::chrono::milliseconds>(end - now));
}

// Writes `content` to `directory/name`, noting where it went or that it could not.
void save(MeasurementController::Outcome& outcome, const fs::path& directory,
          const std::string& name, const std::string& content) {
    // A failure to create the directory needs no handling of its own: the file then cannot be
    // opened, and the check below reports it. An existing file of the same name is overwritten.
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    const fs::path path = directory / name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Content may sit in the stream's buffer until now, so only after the flush does the stream's
    // state tell whether opening and writing worked.
    if (file.flush())
        outcome.saved.push_back(path);
    else
        outcome.remarks.push_back(texts::notWrittenNote(path.string()));
}
}  // namespace

MeasurementController::MeasurementController(comm::SerialPort& port, MeasurementView& view,
                                             Post post, MeasurementPlaces places,
                                             std::function<void(bool)> runningChanged,
                                             std::function<void()> deviceLost)
    : port_(port),
      view_(view),
      post_(std::move(post)),
      places_(std::move(places)),
      runningChanged_(std::move(runningChanged)),
      deviceLost_(std::move(deviceLost)),
      self_(std::make_shared<MeasurementController*>(this)) {}

// self_ goes first: tasks already posted hold only a weak pointer to it and do nothing once it is
// gone. Only then is the worker let go, whose callbacks may still post.
MeasurementController::~MeasurementController() {
    self_.reset();
    worker_.reset();
}

// Returns true only when the owner's port is closed and the worker may open the device. On a
// refusal before measuring_ is set nothing has changed but the note; after a failed close, reopen
// undoes the start, so callers just return.
bool MeasurementController::takePort() {
    if (measuring_)
        return false;
    if (view_.linkTestRunning()) {
        view_.setMeasurementNote(texts::kNoteLinkTestRuns);
        return false;
    }
    if (!port_.isPortOpen()) {
        view_.setMeasurementNote(texts::kNoteNotConnected);
        return false;
    }
    // The name is kept here because launch and keepEnded need it after the port has been closed.
    device_ = port_.deviceName();
    measuring_ = true;
    deviceGone_ = false;
    view_.setMeasuring(true);
    if (runningChanged_)
        runningChanged_(true);
    // The owner's handlers must not see the close; it takes its events back when the port is
    // given back, as after a link test.
    port_.onClose([](comm::SerialPort&) {});
    port_.onDeviceLost([](comm::SerialPort&) {});
    port_.onRxChar([](comm::SerialPort&, std::int32_t) {});
    try {
        port_.setRtsLine(false);
        port_.closePort();
    } catch (const std::exception& error) {
        view_.setMeasurementNote(std::string(texts::kNoteErrorPrefix) + error.what());
        // If the port is still open despite the error, reopen merely ends the measurement;
        // otherwise it tries to open the port again.
        reopen();
        return false;
    }
    return true;
}

// Starts the worker with the job and arranges for finished to run on the main thread. Call it only
// after takePort returned true. The job must take what it needs by value, as the callers here do,
// because it runs while the main thread goes on using the controller.
void MeasurementController::launch(Job job) {
    startedAt_ = std::chrono::system_clock::now();
    // Shared by the three callbacks below, so it outlives whichever of them ends first.
    auto outcome = std::make_shared<Outcome>();
    // A weak pointer, so that a posted task neither keeps the controller's handle alive nor
    // touches a destroyed controller.
    std::weak_ptr<MeasurementController*> self = self_;
    auto onMain = [post = post_, self](std::function<void(MeasurementController&)> task) {
        post([self, task = std::move(task)] {
            if (const auto alive = self.lock())
                task(**alive);
        });
    };
    worker_ = std::make_unique<MeasurementWorker>(
        device_, port_.deviceOpener(), port_.baudrate(),
        [job = std::move(job), outcome](comm::SerialPort& port, comm::PumpedMainThread& main,
                                        const MeasurementWorker::StopRequest& stop) {
            job(port, main, stop, *outcome);
        },
        [outcome](const std::string& error) {
            // An error reported by the worker itself counts as a lost device, so finished does not
            // try to reopen the port.
            outcome->stoppedBecause = error;
            outcome->deviceLost = true;
        },
        [onMain, outcome] {
            onMain([outcome](MeasurementController& c) { c.finished(outcome); });
        });
}

// Gives a function the job can call from its own thread: it only posts, and the view is touched
// when the posted task runs. The check of measuring_ drops notes that arrive after the port was
// given back, which would otherwise replace the final note.
MeasurementController::Say MeasurementController::progressNote() const {
    return [post = post_, self = std::weak_ptr<MeasurementController*>(self_)](std::string text) {
        post([self, text = std::move(text)] {
            if (const auto alive = self.lock(); alive && (*alive)->measuring_)
                (*alive)->view_.setMeasurementNote(text);
        });
    };
}

// Measures the floor of the line and stores it under the identity of the port, where profile and
// sweep look it up again with loadFloor.
void MeasurementController::calibrate() {
    if (!takePort())
        return;
    view_.setMeasurementNote(texts::kNoteCalibrating);
    const fs::path directory = places_.calibrations;
    launch([directory](comm::SerialPort& port, comm::PumpedMainThread& main,
                       const MeasurementWorker::StopRequest& stop, Outcome& outcome) {
        const PortIdentity identity = identifyPort(port.deviceName());
        if (std::string advice = latencyAdvice(identity); !advice.empty())
            outcome.remarks.push_back(std::move(advice));
        PortProbe probe(port, main, stop);
        try {
            // An abort leaves outcome.floor unset, so show draws no table and the last floor
            // remains. The exception is caught here to tell a stop from a lost device through
            // interrupted().
            outcome.floor = measureLineFloor(probe);
        } catch (const ProbeAborted& aborted) {
            outcome.stoppedBecause = aborted.what();
            outcome.deviceLost = !aborted.interrupted();
            return;
        }
        if (!outcome.floor->problem.empty())
            outcome.remarks.push_back(outcome.floor->problem);
        // A floor lacking either figure is shown but not stored, so it cannot replace a usable
        // one. Without a directory nothing is stored either.
        if (!outcome.floor->lineMs || !outcome.floor->byteMs || directory.empty())
            return;
        try {
            outcome.saved.push_back(saveFloor(directory, identity, *outcome.floor));
        } catch (const std::exception& error) {
            outcome.remarks.push_back(error.what());
        }
    });
}

void MeasurementController::profile() {
    if (!takePort())
        return;
    // Works on a copy: the stage callback belongs to this run, while profileSettings_ stays as it
    // is for keepEnded.
    ProfileSettings settings = profileSettings_;
    settings.stageBegins = [say = progressNote()](ProfileStage stage) {
        say(texts::profileStageNote(stage));
    };
    view_.setMeasurementNote(texts::profileStageNote(ProfileStage::KeyUp));
    launch([settings, places = places_](comm::SerialPort& port, comm::PumpedMainThread& main,
                                        const MeasurementWorker::StopRequest& stop,
                                        Outcome& outcome) {
        // A missing floor does not stop the profile; it is measured without the correction and the
        // final note says so.
        const auto floor = places.calibrations.empty()
                               ? std::nullopt
                               : loadFloor(places.calibrations, identifyPort(port.deviceName()));
        PortProbe probe(port, main, stop);
        outcome.floorUsed = floor;
        outcome.profile = profileModem(probe, floor, settings);
        // An aborted profile does not return here: the figures measured up to then are still
        // written to both files and shown.
        if (!outcome.profile->abortedBecause.empty()) {
            outcome.stoppedBecause = outcome.profile->abortedBecause;
            outcome.deviceLost = !outcome.profile->interrupted;
        }
        const std::string name = "profil-" + timeStamp();
        save(outcome, places.results, name + ".json", profileJson(*outcome.profile));
        save(outcome, places.results, name + ".csv", profileCsv(*outcome.profile));
    });
}

// Varies one setting of the link test in the form and runs a whole test for each value. All checks
// on the form come before takePort, so a wrong entry costs no closing and reopening of the port.
void MeasurementController::sweep() {
    if (measuring_)
        return;
    const auto linkSettings = settingsFromForm(view_.linkTestForm());
    if (const auto* wrong = std::get_if<std::string>(&linkSettings)) {
        view_.setMeasurementNote(*wrong);
        return;
    }
    LinkTestSettings settings = std::get<LinkTestSettings>(linkSettings);
    const SweepForm form = view_.sweepForm();
    if (settings.role != LinkRole::Sender || settings.frames == 0) {
        view_.setMeasurementNote(texts::kNoteSweepNeedsSender);
        return;
    }
    // The index is checked before it is used on kSweepChoices, and the three numbers must be
    // present before they are dereferenced.
    if (form.parameter < 0 || form.parameter >= static_cast<int>(texts::kSweepChoices.size()) ||
        !form.from || !form.to || !form.step) {
        view_.setMeasurementNote(texts::kNoteSweepRange);
        return;
    }
    const auto choice = static_cast<std::size_t>(form.parameter);
    const texts::SweepChoice& chosen = texts::kSweepChoices[choice];
    // The step is tested before it divides. As in parseSweep, which this path does not use, a
    // quotient below 1000 means at most 1000 values: 0 to 100 by 25 gives 4 and five values.
    if (*form.from < chosen.low || *form.to > chosen.high || *form.from > *form.to ||
        *form.step < 1 || (*form.to - *form.from) / *form.step >= 1000) {
        view_.setMeasurementNote(texts::kNoteSweepRange);
        return;
    }
    SweepRange range{chosen.name, static_cast<std::uint32_t>(*form.from),
                     static_cast<std::uint32_t>(*form.to), static_cast<std::uint32_t>(*form.step)};
    if (!takePort())
        return;
    // A key-up in the window's test is not overtaken by its idle wait: the far side answers.
    settings.idleTimeout = LinkTestSettings{}.idleTimeout;
    // Holds at least one value because FROM is not above TO, so front() is valid.
    const auto values = range.values();
    view_.setMeasurementNote(texts::sweepStepNote(chosen, 1, values.size(), values.front()));
    launch([say = progressNote(), settings, range, choice, values, places = places_](
               comm::SerialPort& port, comm::PumpedMainThread& main,
               const MeasurementWorker::StopRequest& stop, Outcome& outcome) {
        const auto floor = places.calibrations.empty()
                               ? std::nullopt
                               : loadFloor(places.calibrations, identifyPort(port.deviceName()));
        // Only the line part of the floor goes into the sweep's files; the whole floor is kept in
        // floorUsed.
        const std::optional<Summary> lineFloor = floor ? floor->lineMs : std::nullopt;
        if (!lineFloor)
            outcome.remarks.push_back(texts::kNoFloor);
        if (!settings.awaitEcho)
            outcome.remarks.push_back(texts::kNoteSweepWithoutEcho);
        // Set before the first step, so that show recognises a sweep even when it is stopped
        // without a single point.
        outcome.range = range;
        outcome.settings = settings;
        outcome.floorUsed = floor;
        outcome.choice = choice;
        outcome.plannedSteps = values.size();
        const Nanoseconds characterTime = SerialPortLine(port).characterTime();
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The first step starts at once; the wait separates the others. If a stop ends the
            // wait, the next test still starts and reports the interruption as its outcome.
            if (i > 0) {
                say(texts::sweepStepNote(texts::kSweepChoices[choice], i + 1, values.size(),
                                         values[i]));
                settle(main, stop);
            }
            // Each step starts from the unchanged settings, so a value does not carry over into
            // the next one.
            LinkTestSettings step = settings;
            applySweepValue(step, range, values[i]);
            SweepPoint point{values[i], runLinkTest(port, main, step, stop),
                             lineCeiling(step.payloadLength, characterTime)};
            // A report without an outcome is treated as interrupted. Only an interruption or a
            // lost device ends the sweep; a step with another outcome, such as no CTS, is a result
            // and the next value follows.
            const auto end = point.report.outcome.value_or(LinkOutcome::Interrupted);
            const bool cut = end == LinkOutcome::Interrupted || end == LinkOutcome::DeviceLost;
            // A step cut short is kept if it sent at least one frame, since its figures still say
            // something; one cut before that is left out and counts as missing.
            if (!cut || point.report.sent > 0)
                outcome.points.push_back(point);
            if (cut) {
                outcome.stoppedBecause = point.report.reason;
                outcome.deviceLost = end == LinkOutcome::DeviceLost;
                break;
            }
        }
        // Reached after a stop as well, so the points gathered so far are saved. One name is used
        // for all three files, which keeps them together in a listing.
        const std::string name = "sweep-" + range.name + "-" + timeStamp();
        save(outcome, places.results, name + ".csv", sweepCsv(range, outcome.points, lineFloor));
        save(outcome, places.results, name + ".json", sweepJson(range, outcome.points, lineFloor));
        // A plot that fails costs only the picture: the error becomes a remark, and the table and
        // the two files above remain.
        try {
            std::error_code ignored;
            fs::create_directories(places.results, ignored);
            const fs::path png = places.results / (name + ".png");
            sweepPlot(outcome.points).save(png);
            outcome.saved.push_back(png);
            outcome.plot = png;
        } catch (const std::exception& error) {
            outcome.remarks.push_back(error.what());
        }
    });
}

// Only asks the worker to stop. The port comes back later by the usual way through finished, and
// without a worker the call does nothing.
void MeasurementController::stop() {
    if (worker_)
        worker_->requestStop(texts::kNoteStopped);
}

// Runs on the main thread as the last step of a measurement. The worker goes before the port is
// reopened, because timerFired takes an existing worker as a sign that the device is still in use.
// The attempts are counted afresh for each measurement.
void MeasurementController::finished(std::shared_ptr<Outcome> outcome) {
    // Its last act was to post this: the thread ends at once.
    worker_.reset();
    deviceGone_ = outcome->deviceLost;
    show(*outcome);
    reopenAttempts_ = 0;
    reopen();
}

// Fills table, plot and note from the outcome, and remembers the result as the latest of its kind.
// It also runs for a stopped measurement, where missing lists what was not reached; that text is
// used only in the note about the stop.
void MeasurementController::show(const Outcome& outcome) {
    saved_ = outcome.saved;
    std::vector<std::vector<std::string>> rows;
    std::string missing;
    if (outcome.floor) {
        lastFloor_ = outcome.floor;
        for (const auto& row : texts::floorRows(*outcome.floor))
            rows.push_back(cells(row));
        view_.showPlot({});
        view_.showTable(columns(texts::kFloorColumns), rows);
        if (!outcome.stoppedBecause.empty() || !outcome.floor->lineMs || !outcome.floor->byteMs)
            missing = "Messboden nicht gespeichert";
    } else if (outcome.profile) {
        lastProfile_ = outcome.profile;
        for (const ProfileFigure& figure : outcome.profile->figures) {
            // Recognises figures that were not reached by the start of their note, so this text
            // must stay equal to the one the profile writes.
            if (!figure.value && figure.note.starts_with("not measured"))
                missing += (missing.empty() ? "" : ", ") + texts::profileFigureName(figure.key);
            rows.push_back(cells(texts::profileRow(figure)));
        }
        view_.showPlot({});
        view_.showTable(columns(texts::kProfileColumns), rows);
    } else if (outcome.range) {
        lastSweep_ = outcome.points;
        for (const SweepPoint& point : outcome.points)
            rows.push_back(cells(texts::sweepRow(texts::kSweepChoices[outcome.choice], point)));
        view_.showTable(columns(texts::kSweepColumns), rows);
        view_.showPlot(outcome.plot);
        // With five planned steps and three points this reads "2 von 5 Schritten".
        if (outcome.points.size() < outcome.plannedSteps)
            missing = std::to_string(outcome.plannedSteps - outcome.points.size()) + " von " +
                      std::to_string(outcome.plannedSteps) + " Schritten";
    }
    std::vector<std::string> paths;
    for (const auto& path : outcome.saved)
        paths.push_back(path.string());
    std::string note;
    if (!outcome.stoppedBecause.empty())
        note = texts::stoppedNote(outcome.stoppedBecause, missing) + " ";
    else
        note = std::string(texts::kNoteMeasured) + " ";
    if (outcome.profile && !outcome.profile->floorKnown)
        note += std::string(texts::kNoFloor) + " ";
    // The missing floor of a profile has been mentioned just above, so the same remark is skipped
    // here.
    for (const std::string& remark : outcome.remarks)
        if (!(outcome.profile && remark == texts::kNoFloor))
            note += remark + " ";
    note += texts::savedNote(paths);
    if (const std::string kept = keepEnded(outcome); !kept.empty())
        note += " " + kept;
    view_.setMeasurementNote(note);
}

// Passes a finished profile or sweep to keep_, if one is set, and returns its text for the note.
// Calibrations are not passed on.
std::string MeasurementController::keepEnded(const Outcome& outcome) const {
    if (!keep_ || (!outcome.profile && !outcome.range))
        return {};
    // The pointers in it refer to the outcome and to profileSettings_, so keep_ must copy what it
    // wants to hold beyond the call.
    EndedMeasurement ended;
    ended.portName = device_;
    ended.startedAt = startedAt_;
    ended.floor = outcome.floorUsed;
    if (outcome.profile) {
        ended.profileSettings = &profileSettings_;
        ended.profile = &*outcome.profile;
    } else {
        ended.settings = &outcome.settings;
        ended.range = &*outcome.range;
        ended.points = &outcome.points;
        ended.outcome = outcome.stoppedBecause.empty() ? "completed"
                        : outcome.deviceLost           ? "failed"
                                                       : "interrupted";
        ended.reason = outcome.stoppedBecause;
    }
    return keep_(ended);
}

// Each path through here either ends the measurement with giveBack or starts the timer for another
// attempt. deviceLost_ is called before giveBack, so the owner learns of the loss while measuring_
// is still true.
void MeasurementController::reopen() {
    // Opened meanwhile by its owner: nothing to give back but the port itself.
    if (port_.isPortOpen()) {
        giveBack();
        return;
    }
    if (deviceGone_) {
        if (deviceLost_)
            deviceLost_();
        giveBack();
        return;
    }
    try {
        port_.openPort();
        giveBack();
    } catch (const std::exception&) {
        // The worker's connection may still be on its way out (a network port): try again.
        if (++reopenAttempts_ < kReopenAttempts) {
            view_.startMeasurementTimer(kReopenRetry);
            return;
        }
        if (deviceLost_)
            deviceLost_();
        giveBack();
    }
}

// A timer that fires late is ignored: after giveBack there is nothing to reopen, and while a
// worker exists the device belongs to it.
void MeasurementController::timerFired() {
    if (measuring_ && !worker_)
        reopen();
}

// measuring_ is cleared before the callback, so an owner that asks for a new measurement from
// there is not turned away.
void MeasurementController::giveBack() {
    measuring_ = false;
    view_.setMeasuring(false);
    if (runningChanged_)
        runningChanged_(false);
}

}  // namespace eval
