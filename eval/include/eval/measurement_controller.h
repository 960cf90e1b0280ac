// The link-test window's measurements beyond one link test, without a toolkit: the loopback
// floor ("Messboden messen"), the modem profile ("Modem vermessen …") and a sweep of one
// setting, each the same sequence kl550r-linktest --calibrate, --profile and --sweep run. Each
// front end implements MeasurementView: it creates the controls, shows the table, the plot and
// the notes, keeps one timer and forwards input, nothing more.
//
// A measurement holds the port for seconds to minutes and waits step by step, so it runs on a
// MeasurementWorker with a port of its own: the controller closes the window's port (telling
// the owner as a link test does, so that its transmit pane stays locked), lends its device to
// the worker and opens the port again when the worker is done. The results are written where
// they are measured, so that a measurement cut short (stop, window closed, device lost) keeps
// what it has; the table says what was not measured.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "eval/line_floor.h"
#include "eval/link_test_controller.h"
#include "eval/linktest_modes.h"
#include "eval/measurement_worker.h"
#include "eval/modem_profile.h"
#include "eval/sweep_result.h"

namespace eval {

/// What the sweep's part of the form holds; a field that does not read as a number is empty.
struct SweepForm {
    /// Index into link_texts::kSweepChoices.
    int parameter = 0;
    std::optional<long long> from;
    std::optional<long long> to;
    std::optional<long long> step;
};

class MeasurementView {
  public:
    virtual ~MeasurementView() = default;
    /// The link test's form: a sweep runs its settings with the swept one changed.
    virtual LinkTestForm linkTestForm() const = 0;
    virtual SweepForm sweepForm() const = 0;
    /// A link test of the window has the port: no measurement now.
    virtual bool linkTestRunning() const = 0;
    /// The buttons that start a measurement enabled while idle, its Stop while one runs.
    virtual void setMeasuring(bool measuring) = 0;
    virtual void setMeasurementNote(const std::string& text) = 0;
    /// Replaces the result table.
    virtual void showTable(const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows) = 0;
    /// Shows the sweep's plot from this PNG file; an empty path shows none.
    virtual void showPlot(const std::filesystem::path& png) = 0;
    /// (Re)starts the one-shot timer; the view calls MeasurementController::timerFired.
    virtual void startMeasurementTimer(Milliseconds interval) = 0;
};

/// A profile or sweep as it ended, for the owner to keep (the run archive). The pointers are
/// valid for the call only; `profile` is set for a profile, `range`, `settings` and `points`
/// for a sweep.
struct EndedMeasurement {
    std::string portName;
    std::chrono::system_clock::time_point startedAt;
    /// The loopback floor the figures were corrected by, where one was known.
    std::optional<LineFloor> floor;
    const ProfileSettings* profileSettings = nullptr;
    const ModemProfile* profile = nullptr;
    const LinkTestSettings* settings = nullptr;
    const SweepRange* range = nullptr;
    const std::vector<SweepPoint>* points = nullptr;
    /// A sweep's end: "completed", "interrupted" (a stop) or "failed" (the device lost), and why.
    std::string outcome;
    std::string reason;
};

/// Where results and floors go.
struct MeasurementPlaces {
    std::filesystem::path results;
    std::filesystem::path calibrations;
};

class MeasurementController {
  public:
    /// Hands a task to the main thread from any thread (a Qt queued call, a posted message).
    using Post = std::function<void(std::function<void()> task)>;

    /// `runningChanged` and `deviceLost` as for LinkTestController: true once a measurement
    /// has taken the port, false once it has given it back; the owner's path for a lost device
    /// just before.
    MeasurementController(comm::SerialPort& port, MeasurementView& view, Post post,
                          MeasurementPlaces places,
                          std::function<void(bool running)> runningChanged,
                          std::function<void()> deviceLost);
    /// Stops a measurement and waits for its worker (which saves what it has); the port stays
    /// closed and the owner is not called: it is going away.
    ~MeasurementController();
    MeasurementController(const MeasurementController&) = delete;
    MeasurementController& operator=(const MeasurementController&) = delete;

    /// Hands every profile and sweep to `keep` when it ends, however it ended, on the main
    /// thread; the line it returns (where the run went) joins the note.
    using Keeper = std::function<std::string(const EndedMeasurement&)>;
    void keepWith(Keeper keep) { keep_ = std::move(keep); }

    void calibrate();
    void profile();
    void sweep();
    void stop();
    void timerFired();

    /// A measurement has the port (until it is open again for the owner).
    bool measuring() const { return measuring_; }
    /// The last profile, floor or sweep shown.
    const std::optional<ModemProfile>& lastProfile() const { return lastProfile_; }
    const std::optional<LineFloor>& lastFloor() const { return lastFloor_; }
    const std::vector<SweepPoint>& lastSweep() const { return lastSweep_; }
    /// The files the last measurement wrote.
    const std::vector<std::filesystem::path>& savedFiles() const { return saved_; }
    /// The profile's steps and waits; tests shorten them.
    ProfileSettings& profileSettings() { return profileSettings_; }

    /// How often and how long the port is tried again once the worker has let go of it.
    static constexpr Milliseconds kReopenRetry{100};
    static constexpr int kReopenAttempts = 30;
    /// Between two tests of a sweep, so that the far side's echo or receiver listens again.
    static constexpr Milliseconds kSweepSettle{300};

    /// What a worker hands back.
    struct Outcome;

  private:
    using Job = std::function<void(comm::SerialPort&, comm::PumpedMainThread&,
                                   const MeasurementWorker::StopRequest&, Outcome&)>;
    bool takePort();
    void launch(Job job);
    using Say = std::function<void(std::string)>;
    /// Shows a note from the worker's thread, through the main thread.
    Say progressNote() const;
    void finished(std::shared_ptr<Outcome> outcome);
    void show(const Outcome& outcome);
    /// Hands a profile or sweep to the keeper; its line, or empty.
    std::string keepEnded(const Outcome& outcome) const;
    void reopen();
    void giveBack();

    comm::SerialPort& port_;
    MeasurementView& view_;
    Post post_;
    MeasurementPlaces places_;
    std::function<void(bool)> runningChanged_;
    std::function<void()> deviceLost_;
    Keeper keep_;
    std::chrono::system_clock::time_point startedAt_;
    ProfileSettings profileSettings_;
    // Posted tasks hold it weakly: once the controller is gone they do nothing.
    std::shared_ptr<MeasurementController*> self_;
    std::unique_ptr<MeasurementWorker> worker_;
    bool measuring_ = false;
    bool deviceGone_ = false;
    int reopenAttempts_ = 0;
    std::string device_;
    std::optional<ModemProfile> lastProfile_;
    std::optional<LineFloor> lastFloor_;
    std::vector<SweepPoint> lastSweep_;
    std::vector<std::filesystem::path> saved_;
};

}  // namespace eval
