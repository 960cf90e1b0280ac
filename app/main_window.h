// The tool's main window in Qt: it builds the controls, draws what the main window's controller
// (frontend_core/main_window_controller.h) tells it and forwards the user's input to it. The
// port, the Qt timers of the handshake and the tool's own windows (help, link test, timeline)
// live here.
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <memory>

#include "com_ports.h"
#include "comm/serial_port.h"
#include "connect_failure.h"
#include "handshake_qt.h"
#include "main_window_controller.h"
#include "main_window_layout.h"
#include "qt_main_thread.h"
#include "ui_hooks.h"

class QRadioButton;

namespace app {

class HelpWindow;
class LinkTestWindow;
class RunArchiveWindow;
class TraceFeatures;

class MainWindow : public QMainWindow, private MainWindowView {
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
    const PendingTransmit& pendingTransmit() const { return controller_->pending(); }

    /// A key press in the transmit pane that yielded `character`.
    void characterTyped(char32_t character) { controller_->characterTyped(character); }
    /// The port reports `count` received bytes waiting.
    void bytesReceived(std::int32_t count) { controller_->bytesReceived(count); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // What the controller shows.
    void check(MainButton button) override;
    void showConnected(bool connected) override;
    void setRtsGroupActive(bool active) override;
    void showCts(bool on) override;
    void setInfoText(const std::string& text) override;
    void showNote(const std::string& text, NoteLifetime lifetime) override;
    void clearPanes() override;
    void addTransmitted(char16_t character) override;
    void appendTransmitLine(const std::u16string& line) override;
    void addReceived(const std::u16string& text) override;
    void focusTransmitPane() override;
    void beep() override;
    void setBusy(bool busy) override;
    void showError(const std::string& text) override;

    QRadioButton* button(MainButton which) const;
    void addLinkTestEntry();
    void addRunArchiveEntry();
    void connectSignals();
    void showStatusNote(const QString& message);
    void openHomePage();
    std::string explainFailure(const std::string& portName, const std::exception& error) const;

    UiHooks hooks_;
    QtMainThread mainThread_;
    comm::SerialPort port_;
    MainWindowControls ui_;
    QtHandshakeTimer sendCheckTimer_;
    QtHandshakeTimer rtsReleaseTimer_;
    SteadyHandshakeClock clock_;
    std::unique_ptr<MainWindowController> controller_;
    std::unique_ptr<HelpWindow> helpWindow_;
    std::shared_ptr<ComPorts> ports_;
    ConnectFailureExplainer failureExplainer_;
    std::unique_ptr<TraceFeatures> traceFeatures_;
    // While a link test runs it has the port. Declared last, so it goes first and never
    // outlives the port.
    std::unique_ptr<LinkTestWindow> linkTestWindow_;
    std::unique_ptr<RunArchiveWindow> runArchiveWindow_;
};

}  // namespace app
