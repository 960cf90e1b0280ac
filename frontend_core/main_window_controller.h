// The main window's behaviour, without a toolkit: connect and disconnect, a lost device, Auto
// and Hand mode, the RTS/CTS handshake around every typed character, received text and the
// CTS indicator. It owns the handshake and the port's handlers and tells a face what to show
// through MainWindowView; the Qt and Win32 faces only draw and forward the user's input.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "comm/serial_port.h"
#include "handshake.h"
#include "main_window_view.h"

namespace app {

class MainWindowController {
  public:
    /// The sentence the status bar gives for a failed connect of `portName`; empty for none.
    using FailureExplainer =
        std::function<std::string(const std::string& portName, const std::exception& error)>;
    /// The characters a send check refused because CTS was off, for the timeline.
    using NotSentRecorder = std::function<void(const PendingTransmit& refused, HandshakeTime)>;

    /// The port, timers and clock stay the caller's and outlive the controller. Sets the
    /// port's line and handlers; the window starts disconnected on COM1.
    MainWindowController(comm::SerialPort& port, MainWindowView& view, HandshakeTimers timers,
                         const HandshakeClock& clock);
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    void setFailureExplainer(FailureExplainer explainer) { explainFailure_ = std::move(explainer); }
    void setNotSentRecorder(NotSentRecorder recorder) { recordNotSent_ = std::move(recorder); }

    /// The user selected `button`; a button already selected does nothing.
    void select(MainButton button);
    /// A key in the transmit pane yielded `character`.
    void characterTyped(char32_t character);
    /// The port reports `count` received bytes waiting: they go to the receive pane.
    void bytesReceived(std::int32_t count);
    /// The handshake's timers expired (each is a one-shot).
    void sendCheckDue();
    void rtsReleaseDue();
    /// The window closes: the port goes, whatever it says.
    void windowClosing();
    /// A link test borrows the port: the window's own sending stops and typed keys are
    /// refused with a note; afterwards the window takes its handlers back.
    void setLinkTestRunning(bool running);
    /// The port's device went away while something else (the link test) had its handlers.
    void deviceLost();

    bool isSelected(MainButton button) const;
    std::string portName() const { return com2_ ? "COM2" : "COM1"; }
    bool isConnected() const { return port_.isPortOpen(); }
    const PendingTransmit& pending() const { return handshake_.pending(); }

    /// The note while a link test has the port.
    static constexpr const char* kLinkTestNote =
        "Linktest läuft: das Sendefeld nimmt keine Eingaben an.";

  private:
    void installPortHandlers();
    template <typename Action>
    void guarded(Action&& action);
    void startDisconnected();
    void connect();
    void openPort();
    void disconnect();
    void selectAuto();
    void selectHand();
    void updateCtsIndicator();
    void showDisconnectedInfo();
    void notSent(const PendingTransmit& refused, HandshakeTime when);

    class PortLine : public HandshakeLine {
      public:
        explicit PortLine(comm::SerialPort& port) : port_(port) {}
        void setRts(bool on) override { port_.setRtsLine(on); }
        bool ctsOn() override { return port_.readModemLine(comm::ModemLine::Cts); }
        void writeByte(std::uint8_t byte) override { port_.writeByte(byte); }

      private:
        comm::SerialPort& port_;
    };

    comm::SerialPort& port_;
    MainWindowView& view_;
    HandshakeTimers timers_;
    PortLine line_;
    Handshake handshake_;
    FailureExplainer explainFailure_;
    NotSentRecorder recordNotSent_;
    bool com2_ = false;
    bool connectSelected_ = false;
    bool linkTestRunning_ = false;
    // Why the last connect failed or the device went: shown on the info line in place of the
    // disconnected text until a connect succeeds.
    std::string openErrorText_;
};

}  // namespace app
