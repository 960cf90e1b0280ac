// The tool's main window on plain Win32: port choice, connect and disconnect, the RTS/CTS
// handshake around every typed character (the core's Handshake on two Win32 timers), and the
// transmit and receive panes. It behaves as the Qt front end's main window does.
#pragma once

#include "win32_api.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "com_port_names.h"
#include "comm/serial_port.h"
#include "connect_failure.h"
#include "handshake.h"
#include "help_window.h"
#include "link_test_window.h"
#include "main_window_layout.h"
#include "pane_view.h"
#include "win32_main_thread.h"

namespace win32app {

class MainWindow {
  public:
    /// Creates the window (hidden); `ports` says what COM1 and COM2 lead to.
    explicit MainWindow(std::shared_ptr<ComPortNames> ports);
    ~MainWindow();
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
    class PortLine : public app::HandshakeLine {
      public:
        explicit PortLine(comm::SerialPort& port) : port_(port) {}
        void setRts(bool on) override { port_.setRtsLine(on); }
        bool ctsOn() override;
        void writeByte(std::uint8_t byte) override { port_.writeByte(byte); }

      private:
        comm::SerialPort& port_;
    };
    class SteadyClock : public app::HandshakeClock {
      public:
        app::HandshakeTime now() const override { return std::chrono::steady_clock::now(); }
    };

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void command(int id, int notification);
    void timer(UINT_PTR id);
    LRESULT controlColor(HDC dc, HWND control);

    template <typename Handler>
    void guarded(Handler&& handler);
    void showError(const std::string& text);

    void configurePort();
    void installPortHandlers();
    /// A link test took the port (the transmit pane refuses typed keys) or gave it back.
    void linkTestRunningChanged(bool running);
    void startDisconnected();
    /// Checks `id` among its group's buttons; its handler runs only when it was not checked.
    void select(int id);
    bool isChecked(int id) const;
    void setEnabled(int id, bool enabled);
    void setText(int id, const std::string& text);
    void setBold(int id, bool bold);
    void setRtsGroupActive(bool active);

    void connectClicked();
    void disconnectClicked();
    void autoClicked();
    void handClicked();
    void updateCtsIndicator();
    void deviceLost();
    void characterTyped(char32_t character);
    void bytesReceived(std::int32_t count);
    void showDisconnectedInfo();
    void showNote(const std::string& text, bool timed);
    void openHomePage();
    std::string portName() const;
    bool isConnected() const { return port_.isPortOpen(); }

    std::shared_ptr<ComPortNames> ports_;
    HWND window_ = nullptr;
    Win32MainThread mainThread_;
    comm::SerialPort port_;
    MainWindowControls ui_{};
    std::unique_ptr<PaneView> transmitPane_;
    std::unique_ptr<PaneView> receivePane_;
    PortLine line_;
    std::unique_ptr<Timer> sendCheckTimer_;
    std::unique_ptr<Timer> rtsReleaseTimer_;
    SteadyClock clock_;
    std::unique_ptr<app::Handshake> handshake_;
    std::string openErrorText_;
    app::ConnectFailureExplainer failureExplainer_;
    std::unique_ptr<HelpWindow> helpWindow_;
    bool linkTestRunning_ = false;
    std::unique_ptr<LinkTestWindow> linkTestWindow_;
};

}  // namespace win32app
