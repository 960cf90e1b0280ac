// The link-test window's behaviour, without a toolkit: it reads the form through the view,
// checks it, runs the engine on the main window's port and turns the engine's figures into the
// texts the view shows. Each front end (Qt, Win32) implements LinkTestView: it creates the
// controls, draws and forwards input and timer expiries, nothing more.
//
// The controller borrows the port while a test runs: it routes the port's events to the engine
// and tells the owner (runningChanged), which locks its transmit pane and, when the test stops,
// takes its events back and restores its lines. A lost device or a closed port ends the test at
// once. While nothing arrives, it asks for a wake-up only at the engine's next deadline and,
// once a second, for the elapsed time.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "comm/serial_port.h"
#include "eval/link_test_companion.h"
#include "eval/link_test_engine.h"
#include "eval/link_test_texts.h"
#include "eval/serial_port_line.h"

namespace eval {

/// What the form holds; a field that does not read as a number is empty.
struct LinkTestForm {
    int role = 0;
    std::optional<long long> length;
    std::optional<long long> count;
    bool continuous = false;
    std::optional<long long> pause;
    std::optional<long long> turnaround;
    bool awaitEcho = false;
};

/// The form's values as the engine's settings, or the note saying which field is wrong.
std::variant<LinkTestSettings, std::string> settingsFromForm(const LinkTestForm& form);

/// The one-shot timers a view keeps for the controller.
enum class LinkTimer : std::uint8_t { Tick, Refresh, Settle };

class LinkTestView {
  public:
    virtual ~LinkTestView() = default;
    virtual LinkTestForm form() const = 0;
    virtual void setFigure(link_texts::Figure figure, const std::string& text) = 0;
    virtual void setNote(const std::string& text) = 0;
    /// Start enabled while idle, Stop while a test has the port.
    virtual void setRunning(bool running) = 0;
    /// The table shows `frames` (alive until the next call); null shows nothing.
    virtual void showFrames(const std::vector<FrameRecord>* frames) = 0;
    /// The frames shown changed (rows added, statuses moved on).
    virtual void framesChanged() = 0;
    virtual void clearPlot() = 0;
    virtual void addPlotSample(double seconds, std::optional<double> perPercent,
                               std::optional<double> roundTripMs) = 0;
    /// (Re)starts the one-shot timer; the view calls LinkTestController::timerFired on expiry.
    virtual void startTimer(LinkTimer timer, Milliseconds interval) = 0;
    virtual void stopTimer(LinkTimer timer) = 0;
};

class LinkTestController {
  public:
    /// `runningChanged` runs with true once a test has taken the port, with false once it has
    /// given it back. `deviceLost` runs when the device goes while a test has the port: the
    /// owner's own path for a lost device (which closes the port), just before the port is
    /// given back.
    LinkTestController(comm::SerialPort& port, LinkTestView& view, NowFunction now,
                       std::function<void(bool running)> runningChanged,
                       std::function<void()> deviceLost);
    /// Gives the port's events back without calling the owner, which is going away.
    ~LinkTestController();
    LinkTestController(const LinkTestController&) = delete;
    LinkTestController& operator=(const LinkTestController&) = delete;

    void start();
    void stop();
    void timerFired(LinkTimer timer);
    /// Runs `companion` (or nothing, with nullptr) beside each test from the next start on; it
    /// must outlive the tests it is set for.
    void setCompanion(LinkTestCompanion* companion) { companion_ = companion; }
    /// Writes the per-frame table to `path`; false (with a note) if it cannot.
    bool exportCsv(const std::filesystem::path& path);

    /// A test has the port (it may be letting the last end frames pass).
    bool running() const { return holdsPort_; }
    /// The engine of the current or last test; null before the first.
    const LinkTestEngine* engine() const { return engine_.get(); }
    const std::string& note() const { return note_; }

    /// The figures follow a change this soon, and no more often, while frames come and go.
    static constexpr Milliseconds kRefresh{250};
    /// While nothing changes, only the elapsed time moves on; once a second is enough.
    static constexpr Milliseconds kIdleRefresh{1000};
    /// How long the port stays with a test that ended on its own, for the rest of its end
    /// frames.
    static constexpr Milliseconds kSettle{300};

  private:
    void routePortEvents();
    void releasePortEvents();
    void guarded(const std::function<void()>& action);
    void tick();
    void scheduleTick();
    void figuresChanged();
    void startRefreshTimer(Milliseconds interval);
    void refresh();
    void settleThenEnd();
    void abandon(const std::string& why, LinkOutcome outcome, const std::string& reason);
    void onDeviceLost();
    void ended();
    void setNote(std::string text);

    comm::SerialPort& port_;
    LinkTestView& view_;
    NowFunction now_;
    std::function<void(bool)> runningChanged_;
    std::function<void()> deviceLost_;
    std::unique_ptr<SerialPortLine> line_;
    std::unique_ptr<LinkTestEngine> engine_;
    LinkTestCompanion* companion_ = nullptr;
    std::string note_;
    bool holdsPort_ = false;
    bool settling_ = false;
    bool stopRequested_ = false;
    // The engine did something since the last refresh.
    bool changed_ = false;
    // When the refresh timer runs out; nothing while it is stopped.
    std::optional<TimePoint> refreshDue_;
};

}  // namespace eval
