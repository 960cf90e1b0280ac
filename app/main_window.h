// The tool's main window: port choice, connect and disconnect, the RTS/CTS handshake around
// every typed character, and the transmit and receive panes.
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <memory>

#include "com_ports.h"
#include "comm/serial_port.h"
#include "connect_failure.h"
#include "handshake_qt.h"
#include "main_window_layout.h"
#include "qt_main_thread.h"
#include "ui_hooks.h"

namespace app {

class HelpWindow;
class LinkTestWindow;
class RunArchiveWindow;
class TraceFeatures;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    /// `opener` opens the device for a port name ("COM1", "COM2").
    MainWindow(comm::DeviceOpener opener, UiHooks hooks, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// What the port names lead to: enables the port settings, the COM buttons' hints and
    /// the reasons shown for a failed connect. The window's opener should come from `ports`.
    void setComPorts(std::shared_ptr<ComPorts> ports);

    comm::SerialPort& port() { return port_; }
    HelpWindow& helpWindow() { return *helpWindow_; }
    TraceFeatures& traceFeatures() { return *traceFeatures_; }
    const PendingTransmit& pendingTransmit() const { return handshake_.pending(); }

    /// A key press in the transmit pane that yielded `character`.
    void characterTyped(char32_t character);
    /// The port reports `count` received bytes waiting.
    void bytesReceived(std::int32_t count);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void configurePort();
    void installPortHandlers();
    void addLinkTestEntry();
    void addRunArchiveEntry();
    void linkTestRunningChanged(bool running);
    void connectSignals();
    using Handler = void (MainWindow::*)();
    void onSelected(QRadioButton* button, Handler handler);
    void onTriggered(QAction* action, Handler handler);
    void guarded(Handler handler);
    void startDisconnected();

    void connectClicked();
    void disconnectClicked();
    void autoClicked();
    void handClicked();
    void rtsOnClicked();
    void rtsOffClicked();
    HandshakeOutput handshakeOutput();
    void updateCtsIndicator();
    void showHelp();
    void openHomePage();
    void showDisconnectedInfo();
    void showFailureReason(const QString& portName, const std::exception& error);
    void showStatusNote(const QString& message);
    void deviceLost();
    QString portName() const;

    bool isConnected() const;

    UiHooks hooks_;
    QtMainThread mainThread_;
    comm::SerialPort port_;
    MainWindowControls ui_;
    SerialPortHandshakeLine handshakeLine_;
    QtHandshakeTimer sendCheckTimer_;
    QtHandshakeTimer rtsReleaseTimer_;
    SteadyHandshakeClock clock_;
    Handshake handshake_;
    // Why the last connect attempt failed; shown on the info line in place of the
    // disconnected text until a connect succeeds.
    QString openErrorText_;
    std::unique_ptr<HelpWindow> helpWindow_;
    std::shared_ptr<ComPorts> ports_;
    ConnectFailureExplainer failureExplainer_;
    std::unique_ptr<TraceFeatures> traceFeatures_;
    // While a link test runs it has the port and the transmit pane takes no keys. Declared
    // last, so it goes first and never outlives the port.
    bool linkTestRunning_ = false;
    std::unique_ptr<LinkTestWindow> linkTestWindow_;
    std::unique_ptr<RunArchiveWindow> runArchiveWindow_;
};

}  // namespace app
