// The tool's main window on plain Win32: it builds the controls, draws what the main window's
// controller (frontend_core/main_window_controller.h) tells it and forwards the user's input
// to it. The port, the two Win32 timers of the handshake and the help window live here.
#pragma once

#include "win32_api.h"

#include <cstdint>
#include <memory>
#include <string>

#include "com_port_names.h"
#include "comm/serial_port.h"
#include "connect_failure.h"
#include "dialog_keys.h"
#include "help_window.h"
#include "link_test_window.h"
#include "main_window_controller.h"
#include "main_window_layout.h"
#include "pane_view.h"
#include "port_dialog.h"
#include "run_archive_window.h"
#include "trace_features.h"
#include "win32_main_thread.h"

namespace win32app {

class MainWindow : private app::MainWindowView {
  public:
    /// Creates the window (hidden); `ports` says what COM1 and COM2 lead to.
    explicit MainWindow(std::shared_ptr<ComPortNames> ports);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void show(int showCommand);
    HWND window() const { return window_; }

  private:
    // A one-shot Win32 timer of this window, for the handshake.
    class Timer : public app::HandshakeTimer {
      public:
        Timer(HWND window, UINT_PTR id) : window_(window), id_(id) {}
        void restart(std::chrono::milliseconds interval) override;
        void stop() override;
        bool isActive() const override { return active_; }

      private:
        HWND window_;
        UINT_PTR id_;
        bool active_ = false;
    };

    // What the controller shows.
    void check(app::MainButton button) override;
    void showConnected(bool connected) override;
    void setRtsGroupActive(bool active) override;
    void showCts(bool on) override;
    void setInfoText(const std::string& text) override;
    void showNote(const std::string& text, app::NoteLifetime lifetime) override;
    void clearPanes() override;
    void addTransmitted(char16_t character) override;
    void appendTransmitLine(const std::u16string& line) override;
    void addReceived(const std::u16string& text) override;
    void focusTransmitPane() override;
    void beep() override;
    void setBusy(bool busy) override;
    void showError(const std::string& text) override;

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void command(int id, int notification);
    void timer(UINT_PTR id);
    LRESULT controlColor(HDC dc, HWND control);
    LRESULT notify(NMHDR& header);

    void setEnabled(int id, bool enabled);
    void setText(int id, const std::string& text);
    void setBold(int id, bool bold);
    void setPanesEnabled(bool enabled);
    void openHomePage();
    std::string explainFailure(const std::string& portName, const std::exception& error) const;

    std::shared_ptr<ComPortNames> ports_;
    HWND window_ = nullptr;
    Win32MainThread mainThread_;
    comm::SerialPort port_;
    MainWindowControls ui_{};
    std::unique_ptr<PaneView> transmitPane_;
    std::unique_ptr<PaneView> receivePane_;
    std::unique_ptr<Timer> sendCheckTimer_;
    std::unique_ptr<Timer> rtsReleaseTimer_;
    app::SteadyHandshakeClock clock_;
    app::ConnectFailureExplainer failureExplainer_;
    std::unique_ptr<HelpWindow> helpWindow_;
    std::unique_ptr<PortDialog> portDialog_;
    FocusKeeper focus_;
    std::wstring hint_;  // the COM button's hint being shown
    HCURSOR cursorBeforeBusy_ = nullptr;
    std::unique_ptr<app::MainWindowController> controller_;
    std::unique_ptr<TraceFeatures> trace_;
    // Last, so that it goes first: the link test lets go of the port before the port closes.
    std::unique_ptr<LinkTestWindow> linkTestWindow_;
    std::unique_ptr<RunArchiveWindow> runArchiveWindow_;
};

}  // namespace win32app
