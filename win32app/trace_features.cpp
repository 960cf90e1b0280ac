/*
 * Ties the port's trace to the main window: menu commands open the timeline window or toggle the
 * log, and both work on one app::TraceSession. The session asks Timer for its next tick; WM_TIMER
 * then arrives at the message-only window, and hostProc hands it back to the session. Hence the
 * order of construction: window, then timer, then session.
 */
#include "trace_features.h"

#include <commdlg.h>

#include <exception>

#include "control_ids.h"
#include "timeline_texts.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

namespace texts = app::timeline_texts;

constexpr UINT_PTR kFollowerTimer = 1;

}  // namespace

// SetTimer with the same window and id replaces a running timer, so a restart moves the deadline
// and at most one tick is pending.
void TraceFeatures::Timer::restart(std::chrono::milliseconds interval) {
    ::SetTimer(window_, kFollowerTimer, UINT(interval.count()), nullptr);
    active_ = true;
}

void TraceFeatures::Timer::stop() {
    ::KillTimer(window_, kFollowerTimer);
    active_ = false;
}

// Win32 timers repeat; the follower's is a one-shot, restarted by the follower while awake.
void TraceFeatures::Timer::expired() {
    stop();
}

TraceFeatures::TraceFeatures(HWND owner, comm::SerialPort& port, comm::MainThread& mainThread)
    : owner_(owner), port_(port) {
    registerWindowClass(kTraceHostClass, &TraceFeatures::hostProc);
    host_ = ::CreateWindowExW(0, kTraceHostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), this);
    timer_ = std::make_unique<Timer>(host_);
    session_ = std::make_unique<app::TraceSession>(
        [&port](std::shared_ptr<comm::TraceSink> sink) { port.setTrace(std::move(sink)); }, *timer_,
        [&mainThread](std::function<void()> task) { mainThread.post(std::move(task)); },
        [this](const std::string& text) {
            // The menu entry is refreshed before the message box, which blocks until the user
            // closes it.
            showLogState();
            showError(text);
        });
}

TraceFeatures::~TraceFeatures() {
    // The port lets go of its sink first. The timeline goes before the session it refers to, and
    // the session before the window its timer runs on.
    port_.setTrace(nullptr);
    timeline_.reset();
    session_.reset();
    if (::IsWindow(host_))
        ::DestroyWindow(host_);
}

void TraceFeatures::addMenuEntries(HMENU options) {
    options_ = options;
    ::AppendMenuW(options, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(options, MF_STRING, kIdTimeline, widen(texts::kMenuEntry).c_str());
    ::AppendMenuW(options, MF_STRING, kIdSessionLog, widen(session_->logMenuText()).c_str());
}

bool TraceFeatures::command(int id) {
    try {
        if (id == kIdTimeline)
            showTimeline();
        else if (id == kIdSessionLog)
            toggleLog();
        else
            return false;
    } catch (const std::exception& error) {
        // A failed command is reported here and still returns true, because the id was one of
        // ours.
        showError(error.what());
    }
    return true;
}

void TraceFeatures::recordNotSent(const app::PendingTransmit& refused, app::HandshakeTime when) {
    session_->recordNotSent(refused, when);
}

void TraceFeatures::showTimeline() {
    if (!timeline_)
        timeline_ =
            std::make_unique<TimelineWindow>(*session_, [this] { return port_.isPortOpen(); });
    timeline_->showAndRaise();
}

void TraceFeatures::toggleLog() {
    session_->toggleLog([this] {
        wchar_t path[MAX_PATH]{};
        // The dialog wants label and pattern each ended by a null, and one more null after the
        // last pair; c_str() supplies that final one. The string stays a local because the dialog
        // structure only points to it.
        const std::wstring filters =
            widen(texts::kLogFilter) + L'\0' + widen(texts::kLogPattern) + L'\0';
        const std::wstring caption = widen(texts::kLogTitle);
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = owner_;
        dialog.lpstrFilter = filters.c_str();
        dialog.lpstrFile = path;
        dialog.nMaxFile = MAX_PATH;
        dialog.lpstrTitle = caption.c_str();
        dialog.lpstrDefExt = L"txt";
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
        // Cancelling gives an empty path.
        return ::GetSaveFileNameW(&dialog) ? narrow(path) : std::string();
    });
    showLogState();
}

void TraceFeatures::showLogState() {
    // The menu is unknown until addMenuEntries has run; before that there is no entry to rename.
    if (options_ != nullptr)
        ::ModifyMenuW(options_, kIdSessionLog, MF_BYCOMMAND | MF_STRING, kIdSessionLog,
                      widen(session_->logMenuText()).c_str());
}

void TraceFeatures::showError(const std::string& text) const {
    ::MessageBoxW(owner_, widen(text).c_str(), L"kl550r", MB_OK | MB_ICONERROR);
}

LRESULT CALLBACK TraceFeatures::hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = windowObject<TraceFeatures>(window, message, lParam);
    if (message == WM_TIMER && wParam == kFollowerTimer && self != nullptr && self->session_) {
        // Marking the timer expired must come before the tick: the tick may restart it, and a stop
        // afterwards would cancel that new interval.
        self->timer_->expired();
        self->session_->tickFired();
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace win32app
