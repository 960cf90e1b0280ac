// What the main window offers around the trace, as the Qt window does: two entries at the end
// of its Options menu (the timeline window, and starting and stopping the session log), the
// trace session behind them, and the refused characters the handshake reports into it. The
// follower's timer lives on a message-only window of its own, so it ticks whether the timeline
// shows or not (the log needs it too); asleep, it costs nothing.
#pragma once

#include "win32_api.h"

#include <memory>

#include "comm/main_thread.h"
#include "comm/serial_port.h"
#include "timeline_window.h"
#include "trace_session.h"

namespace win32app {

class TraceFeatures {
  public:
    /// `port` and `mainThread` outlive this; `owner` is the main window whose menu it extends.
    TraceFeatures(HWND owner, comm::SerialPort& port, comm::MainThread& mainThread);
    ~TraceFeatures();
    TraceFeatures(const TraceFeatures&) = delete;
    TraceFeatures& operator=(const TraceFeatures&) = delete;

    /// Appends a separator and the two entries to `options`.
    void addMenuEntries(HMENU options);
    /// Handles a menu command; false when it is not one of these entries.
    bool command(int id);
    void recordNotSent(const app::PendingTransmit& refused, app::HandshakeTime when);

  private:
    // The follower's one-shot timer, on the message-only window.
    class Timer : public app::HandshakeTimer {
      public:
        explicit Timer(HWND window) : window_(window) {}
        void restart(std::chrono::milliseconds interval) override;
        void stop() override;
        bool isActive() const override { return active_; }
        void expired();

      private:
        HWND window_;
        bool active_ = false;
    };

    static LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void showTimeline();
    void toggleLog();
    void showLogState();
    void showError(const std::string& text) const;

    HWND owner_;
    comm::SerialPort& port_;
    HWND host_ = nullptr;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<app::TraceSession> session_;
    HMENU options_ = nullptr;
    std::unique_ptr<TimelineWindow> timeline_;
};

}  // namespace win32app
