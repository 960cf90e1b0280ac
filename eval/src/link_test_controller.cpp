#include "eval/link_test_controller.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include "eval/frame_table_csv.h"

namespace eval {
namespace {

using link_texts::FieldRange;

// The field's value when it is given and in its range; otherwise the note saying what it takes.
std::optional<std::string> outOfRange(const std::optional<long long>& value, const char* label,
                                      const FieldRange& range, const char* suffix) {
    if (value && *value >= range.low && *value <= range.high)
        return std::nullopt;
    return link_texts::withoutMnemonic(label) + " " + std::to_string(range.low) + " bis " +
           std::to_string(range.high) + suffix + " erwartet.";
}

}  // namespace

std::variant<LinkTestSettings, std::string> settingsFromForm(const LinkTestForm& form) {
    namespace t = link_texts;
    if (form.role < 0 || form.role >= static_cast<int>(t::kRoles.size()))
        return std::string("Rolle: Sender, Echo oder Empfänger erwartet.");
    if (auto note = outOfRange(form.length, t::kLengthLabel, t::kLengthRange, t::kByteSuffix))
        return *note;
    if (!form.continuous)
        if (auto note = outOfRange(form.count, t::kCountLabel, t::kCountRange, ""))
            return *note;
    if (auto note = outOfRange(form.pause, t::kPauseLabel, t::kPauseRange, t::kMsSuffix))
        return *note;
    if (auto note =
            outOfRange(form.turnaround, t::kTurnaroundLabel, t::kTurnaroundRange, t::kMsSuffix))
        return *note;
    LinkTestSettings settings;
    settings.role = static_cast<LinkRole>(form.role);
    settings.payloadLength = static_cast<std::uint16_t>(*form.length);
    settings.frames = form.continuous ? 0 : static_cast<std::uint32_t>(*form.count);
    settings.pause = Milliseconds(*form.pause);
    settings.turnaround = Milliseconds(*form.turnaround);
    settings.awaitEcho = form.awaitEcho;
    // In the window a receiver or echo runs until stopped or the sender's end frames.
    settings.idleTimeout = std::chrono::hours(24);
    return settings;
}

LinkTestController::LinkTestController(comm::SerialPort& port, LinkTestView& view, NowFunction now,
                                       std::function<void(bool)> runningChanged,
                                       std::function<void()> deviceLost)
    : port_(port),
      view_(view),
      now_(std::move(now)),
      runningChanged_(std::move(runningChanged)),
      deviceLost_(std::move(deviceLost)) {}

// The owner is going away: the port is no one's to give back to, and must not call into this
// controller once it is gone (closing it raises onClose). The view lets go of the engine's
// frames first.
LinkTestController::~LinkTestController() {
    if (holdsPort_)
        releasePortEvents();
    view_.showFrames(nullptr);
    if (engine_)
        engine_->stop();
}

void LinkTestController::setNote(std::string text) {
    note_ = std::move(text);
    view_.setNote(note_);
}

void LinkTestController::start() {
    if (running())
        return;
    if (!port_.isPortOpen()) {
        setNote(link_texts::kNoteNotConnected);
        return;
    }
    auto settings = settingsFromForm(view_.form());
    if (auto* wrong = std::get_if<std::string>(&settings)) {
        setNote(*wrong);
        return;
    }
    view_.showFrames(nullptr);
    line_ = std::make_unique<SerialPortLine>(port_);
    engine_ = std::make_unique<LinkTestEngine>(*line_, now_, std::get<LinkTestSettings>(settings));
    if (companion_) {
        engine_->setObserver(companion_);
        std::string refused;
        if (!companion_->testBegins(*engine_, refused)) {
            engine_.reset();
            line_.reset();
            setNote(refused);
            return;
        }
    }
    stopRequested_ = false;
    view_.showFrames(&engine_->frames());
    view_.clearPlot();
    routePortEvents();
    holdsPort_ = true;
    runningChanged_(true);
    view_.setRunning(true);
    setNote(link_texts::kNoteRunning);
    startRefreshTimer(kIdleRefresh);
    guarded([this] {
        engine_->start();
        tick();
    });
}

void LinkTestController::routePortEvents() {
    port_.onRxChar([this](comm::SerialPort&, std::int32_t) {
        guarded([this] { engine_->bytesArrived(); });
        if (holdsPort_ && !settling_)
            scheduleTick();
    });
    port_.onCts([this](comm::SerialPort&) { guarded([this] { tick(); }); });
    port_.onRlsd([this](comm::SerialPort&) { guarded([this] { tick(); }); });
    port_.onTxEmpty([this](comm::SerialPort&) {
        line_->drained();
        guarded([this] { tick(); });
    });
    port_.onDeviceLost([this](comm::SerialPort&) { onDeviceLost(); });
    port_.onClose([this](comm::SerialPort&) {
        abandon(link_texts::kNotePortClosed, LinkOutcome::Interrupted, "the port was closed");
    });
}

// The events the controller took; the owner installs its own again (it keeps no onClose).
void LinkTestController::releasePortEvents() {
    port_.onRxChar(nullptr);
    port_.onCts(nullptr);
    port_.onRlsd(nullptr);
    port_.onTxEmpty(nullptr);
    port_.onDeviceLost(nullptr);
    port_.onClose(nullptr);
}

// A port call that fails ends the test as one whose device is lost; the note says why.
void LinkTestController::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        setNote(link_texts::kNoteErrorPrefix + std::string(error.what()));
        if (engine_)
            engine_->abandon(LinkOutcome::DeviceLost, error.what());
    }
    figuresChanged();
    if (holdsPort_ && !settling_ && (!engine_->running() || !port_.isPortOpen()))
        settleThenEnd();
}

// A test that ended on the sender's end-of-test frames may have more of them on the way: they
// are read and dropped for a moment, so they do not appear in the main window's receive pane.
void LinkTestController::settleThenEnd() {
    if (stopRequested_ || !port_.isPortOpen()) {
        ended();
        return;
    }
    settling_ = true;
    view_.stopTimer(LinkTimer::Tick);
    port_.onRxChar([this](comm::SerialPort& port, std::int32_t count) {
        std::vector<std::uint8_t> dropped(static_cast<std::size_t>(std::max(count, 1)));
        guarded([&] { port.readBytes(dropped.data(), static_cast<std::int32_t>(dropped.size())); });
    });
    view_.startTimer(LinkTimer::Settle, kSettle);
}

void LinkTestController::tick() {
    engine_->poll();
    scheduleTick();
}

// The engine says when it must be polled next; between its deadlines, the port's events wake
// it. A receiver waiting for frames has only its idle timeout ahead, hours away.
void LinkTestController::scheduleTick() {
    const std::optional<TimePoint> deadline = engine_->nextDeadline();
    if (!deadline) {
        view_.stopTimer(LinkTimer::Tick);
        return;
    }
    view_.startTimer(
        LinkTimer::Tick,
        std::max(Milliseconds(0), std::chrono::ceil<Milliseconds>(*deadline - now_())));
}

void LinkTestController::startRefreshTimer(Milliseconds interval) {
    refreshDue_ = now_() + interval;
    view_.startTimer(LinkTimer::Refresh, interval);
}

// The engine has done something: the figures follow soon, however much more happens until
// then.
void LinkTestController::figuresChanged() {
    changed_ = true;
    if (holdsPort_ && (!refreshDue_ || *refreshDue_ - now_() > kRefresh))
        startRefreshTimer(kRefresh);
}

void LinkTestController::timerFired(LinkTimer timer) {
    switch (timer) {
        case LinkTimer::Tick:
            if (holdsPort_ && !settling_)
                guarded([this] { tick(); });
            break;
        case LinkTimer::Refresh:
            refreshDue_.reset();
            refresh();
            if (holdsPort_)
                startRefreshTimer(kIdleRefresh);
            break;
        case LinkTimer::Settle:
            ended();
            break;
    }
}

void LinkTestController::stop() {
    if (!engine_ || !holdsPort_ || settling_)
        return;
    stopRequested_ = true;
    guarded([this] { engine_->stop(); });
}

// The port went away under the test: it ends at once, unfinished, with the reason in the note.
// Abandoning the engine throws nothing, whatever the device does.
void LinkTestController::abandon(const std::string& why, LinkOutcome outcome,
                                 const std::string& reason) {
    if (!holdsPort_)
        return;
    if (!settling_)  // a test letting its end frames pass has ended already
        setNote(why);
    engine_->abandon(outcome, reason);
    ended();
}

// The owner learns of the loss first and closes the port on its own calm path; only then does
// it get the port back, so that it does not try to restore the lines of a device that is gone.
void LinkTestController::onDeviceLost() {
    port_.onClose(nullptr);
    if (deviceLost_)
        deviceLost_();
    abandon(link_texts::kNoteDeviceLost, LinkOutcome::DeviceLost, "the device is gone");
}

void LinkTestController::ended() {
    if (!holdsPort_)
        return;
    holdsPort_ = false;
    settling_ = false;
    view_.stopTimer(LinkTimer::Tick);
    view_.stopTimer(LinkTimer::Refresh);
    view_.stopTimer(LinkTimer::Settle);
    refreshDue_.reset();
    port_.onClose(nullptr);
    changed_ = true;
    refresh();
    if (companion_)
        companion_->testEnded();
    runningChanged_(false);
    view_.setRunning(false);
    if (note_ == link_texts::kNoteRunning)
        setNote(link_texts::kNoteEnded);
}

void LinkTestController::refresh() {
    if (!engine_)
        return;
    const LinkTestReport report = engine_->report();
    const auto texts = link_texts::figureTexts(report);
    for (std::size_t i = 0; i < texts.size(); ++i)
        view_.setFigure(static_cast<link_texts::Figure>(i), texts[i]);
    view_.addPlotSample(
        report.elapsedSeconds, report.perPercent,
        report.roundTripMs ? std::optional(report.roundTripMs->last) : std::nullopt);
    // The table is laid out anew on a refresh: only when the engine did something.
    if (changed_)
        view_.framesChanged();
    changed_ = false;
}

bool LinkTestController::exportCsv(const std::filesystem::path& path) {
    const std::string csv = frameTableCsv(engine_ ? engine_->frames() : std::vector<FrameRecord>{});
    const std::u8string name = path.u8string();
    const std::string shown(name.begin(), name.end());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(csv.data(), static_cast<std::streamsize>(csv.size())) ||
        !file.flush()) {
        setNote(link_texts::notWrittenNote(shown));
        return false;
    }
    setNote(link_texts::exportedNote(shown));
    return true;
}

}  // namespace eval
