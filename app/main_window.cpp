#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

#include "cp1252.h"
#include "data_pane.h"
#include "double_click_filter.h"
#include "eval/link_test_texts.h"
#include "help_window.h"
#include "link_test_window.h"
#include "port_choice_ui.h"
#include "trace_features.h"
#include "widget_style.h"

namespace app {

namespace {

constexpr std::int32_t kCtsLine = 1;
// A note on one typed character goes after a while; the link-test note has no timeout and
// stays as long as the test runs.
constexpr int kNoteTimeoutMs = 5000;
const QString kLinkTestNote = QString::fromUtf8(eval::link_texts::kMainWindowNote);

QString hostName() {
    return QStringLiteral(KL550R_HOMEPAGE_HOST);
}

QChar characterOf(std::uint8_t byte) {
    return QChar(char16_t(cp1252::toUnicode(byte)));
}

// Opening a network port may take a moment (the component bounds it); the cursor says so.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

MainWindow::MainWindow(comm::DeviceOpener opener, UiHooks hooks, QWidget* parent)
    : QMainWindow(parent),
      hooks_(std::move(hooks)),
      mainThread_([this](const QString& text) { hooks_.showError(text); }),
      port_(mainThread_),
      ui_(buildMainWindow(*this, hostName())),
      handshakeLine_(port_),
      sendCheckTimer_(ui_.sendCheckTimer),
      rtsReleaseTimer_(ui_.rtsReleaseTimer),
      handshake_(handshakeLine_, {sendCheckTimer_, rtsReleaseTimer_}, clock_, handshakeOutput()) {
    port_.setDeviceOpener(std::move(opener));
    configurePort();
    connectSignals();
    startDisconnected();
    helpWindow_ = std::make_unique<HelpWindow>(hostName(), hooks_);
    addLinkTestEntry();
    traceFeatures_ = std::make_unique<TraceFeatures>(*this, port_, hooks_);
    centreOnScreen(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::setComPorts(std::shared_ptr<ComPorts> ports) {
    ports_ = std::move(ports);
    auto* options = menuBar()->findChild<QMenu*>(QStringLiteral("MOptions"));
    new PortChoiceUi(*this, *options, ui_.com1, ui_.com2, *ports_);
}

HandshakeOutput MainWindow::handshakeOutput() {
    return {[this](std::uint8_t byte) { ui_.transmitPane->addCharacter(characterOf(byte)); },
            [this](const PendingTransmit& refused, HandshakeTime when) {
                traceFeatures_->recordNotSent(refused, when);
                ui_.transmitPane->appendLine(QStringLiteral(" CTS-Fehler; \"") +
                                             QString::fromStdU16String(refused.text()) +
                                             QStringLiteral("\" wurde(n) nicht gesendet "));
            }};
}

void MainWindow::configurePort() {
    port_.setBaudrate(comm::Baudrate::Br9600);
    // DCD (Rlsd) is for the link test, which listens for the other station's carrier before it
    // keys; the window itself does not follow it.
    port_.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::Rlsd, comm::LineEvent::Error,
                            comm::LineEvent::RxChar, comm::LineEvent::TxEmpty});
    installPortHandlers();
}

void MainWindow::installPortHandlers() {
    port_.onCts([this](comm::SerialPort&) { guarded(&MainWindow::updateCtsIndicator); });
    port_.onRxChar([this](comm::SerialPort&, std::int32_t count) { bytesReceived(count); });
    port_.onDeviceLost([this](comm::SerialPort&) { guarded(&MainWindow::deviceLost); });
    port_.onTxEmpty(nullptr);
}

// Our own entries of the Options menu follow its original two, after a separator.
void MainWindow::addLinkTestEntry() {
    linkTestWindow_ = std::make_unique<LinkTestWindow>(
        port_, [this](bool running) { linkTestRunningChanged(running); },
        [this] { guarded(&MainWindow::deviceLost); }, this);
    auto* entry = new QAction(QString::fromUtf8(eval::link_texts::kMenuEntry), this);
    entry->setObjectName(QStringLiteral("MLinkTest"));
    QMenu* options = menuBar()->findChild<QMenu*>(QStringLiteral("MOptions"));
    options->addSeparator();
    options->addAction(entry);
    connect(entry, &QAction::triggered, this, [this] {
        linkTestWindow_->show();
        linkTestWindow_->raise();
        linkTestWindow_->activateWindow();
    });
}

// A link test borrows the port: the main window's own sending stops, and afterwards it takes
// its events back and drives RTS as its handshake mode says.
void MainWindow::linkTestRunningChanged(bool running) {
    linkTestRunning_ = running;
    if (running) {
        ui_.sendCheckTimer->stop();
        ui_.rtsReleaseTimer->stop();
        ui_.statusBar->showMessage(kLinkTestNote);
        return;
    }
    ui_.statusBar->clearMessage();
    installPortHandlers();
    if (isConnected()) {
        runGuarded(hooks_, [this] {
            port_.setRtsLine(!handshake_.isAuto() && handshake_.rtsOnSelected());
            updateCtsIndicator();
        });
    }
}

void MainWindow::onSelected(QRadioButton* button, Handler handler) {
    // A button's handler runs only when it changes from not selected to selected, whether
    // the user or the code selects it.
    connect(button, &QRadioButton::toggled, this, [this, handler](bool selected) {
        if (selected)
            guarded(handler);
    });
}

void MainWindow::onTriggered(QAction* action, Handler handler) {
    connect(action, &QAction::triggered, this, [this, handler] { guarded(handler); });
}

void MainWindow::guarded(Handler handler) {
    runGuarded(hooks_, [this, handler] { (this->*handler)(); });
}

void MainWindow::connectSignals() {
    onSelected(ui_.connect, &MainWindow::connectClicked);
    onSelected(ui_.disconnect, &MainWindow::disconnectClicked);
    onSelected(ui_.autoMode, &MainWindow::autoClicked);
    onSelected(ui_.handMode, &MainWindow::handClicked);
    onSelected(ui_.rtsOn, &MainWindow::rtsOnClicked);
    onSelected(ui_.rtsOff, &MainWindow::rtsOffClicked);
    connect(ui_.transmitPane, &DataPane::characterTyped, this, &MainWindow::characterTyped);
    connect(ui_.sendCheckTimer, &QTimer::timeout, this,
            [this] { runGuarded(hooks_, [this] { handshake_.sendCheck(); }); });
    connect(ui_.rtsReleaseTimer, &QTimer::timeout, this,
            [this] { runGuarded(hooks_, [this] { handshake_.releaseRts(); }); });
    connect(ui_.statusBar, &QStatusBar::messageChanged, this, &MainWindow::showStatusNote);
    connect(ui_.endButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_.quit, &QAction::triggered, this, &QWidget::close);
    connect(ui_.clearTransmit, &QAction::triggered, ui_.transmitPane, &DataPane::clearText);
    connect(ui_.clearReceive, &QAction::triggered, ui_.receivePane, &DataPane::clearText);
    onTriggered(ui_.help, &MainWindow::showHelp);
    auto* homePageLink =
        new DoubleClickFilter([this] { guarded(&MainWindow::openHomePage); }, this);
    homePageLink->watch(ui_.webAddress);
}

void MainWindow::startDisconnected() {
    ui_.transmitPane->clearText();
    ui_.receivePane->clearText();
    ui_.disconnect->setChecked(true);
    ui_.com1->setChecked(true);
    openErrorText_.clear();
}

bool MainWindow::isConnected() const {
    return port_.isPortOpen();
}

QString MainWindow::portName() const {
    return ui_.com2->isChecked() ? QStringLiteral("COM2") : QStringLiteral("COM1");
}

void MainWindow::connectClicked() {
    const QString portName = this->portName();
    // A failure's reason stays until the next attempt, not for a few seconds: it explains the
    // failure text that the info line keeps until then, and it covers nothing. A new attempt
    // makes it stale, whatever its outcome.
    ui_.statusBar->clearMessage();
    try {
        port_.setDeviceName(portName.toStdString());
        {
            const WaitCursor waiting;
            port_.openPort();
        }
        setGroupActive(ui_.portGroup, false);
        ui_.connect->setText(QStringLiteral("Verbunden"));
        setBold(ui_.connect, true);
        setBold(ui_.disconnect, false);
        ui_.disconnect->setText(QStringLiteral("trennen"));
        ui_.info->setText(portName + QStringLiteral(" Verbindung O.K."));
        openErrorText_.clear();
        ui_.transmitPane->setEnabled(true);
        ui_.receivePane->setEnabled(true);
        ui_.transmitPane->setFocus();
        if (!handshake_.isAuto())
            setGroupActive(ui_.rtsGroup, true);
        updateCtsIndicator();
    } catch (const std::exception& error) {
        // The user learns of the failure from the beep and the info line, not its text; the
        // status bar's message field adds what can be done about it.
        hooks_.beep();
        openErrorText_ = portName + QStringLiteral(" kann nicht geöffnet werden");
        showFailureReason(portName, error);
        ui_.disconnect->setChecked(true);
    }
}

void MainWindow::showFailureReason(const QString& portName, const std::exception& error) {
    if (!ports_)
        return;
    const ComPortChoice choice = ports_->choose(ComPorts::numberOf(portName.toStdString()));
    const std::string reason = failureExplainer_.explain(error, choice, ports_->found());
    ui_.statusBar->showMessage(QString::fromStdString(reason));
}

// The status bar's temporary messages (and their timeouts) are its own; they show in their
// own field beside the fixed text, which they would otherwise hide.
void MainWindow::showStatusNote(const QString& message) {
    ui_.statusNote->setText(message);
    ui_.statusNote->setToolTip(message);
    ui_.statusNote->setVisible(!message.isEmpty());
}

void MainWindow::deviceLost() {
    // The same calm path for an unplugged adapter, a hung-up tty and a server that went away:
    // the window disconnects and says so on the info line, like a failed connect, until the
    // next connect works.
    openErrorText_ = portName() + QStringLiteral(" Verbindung verloren: das Gerät ist weg");
    ui_.disconnect->setChecked(true);
}

void MainWindow::disconnectClicked() {
    try {
        port_.closePort();
        showDisconnectedInfo();
    } catch (const std::exception&) {
        // A port that fails to close is gone all the same; there is nothing to tell.
    }
    setGroupActive(ui_.portGroup, true);
    ui_.disconnect->setText(QStringLiteral("Getrennt"));
    setBold(ui_.disconnect, true);
    setBold(ui_.connect, false);
    ui_.connect->setText(QStringLiteral("Verbinden"));
    ui_.transmitPane->setEnabled(false);
    ui_.receivePane->setEnabled(false);
    setGroupActive(ui_.rtsGroup, false);
}

void MainWindow::showDisconnectedInfo() {
    ui_.info->setText(openErrorText_.isEmpty() ? QStringLiteral("Verbindung getrennt")
                                               : openErrorText_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    try {
        port_.closePort();
        showDisconnectedInfo();
    } catch (const std::exception&) {
        // Closing the window goes on whatever the port says.
    }
    event->accept();
}

void MainWindow::autoClicked() {
    handshake_.setMode(HandshakeMode::Auto);
    setGroupActive(ui_.rtsGroup, false);
    if (!isConnected())
        return;
    updateCtsIndicator();
    ui_.rtsOff->setChecked(true);
}

void MainWindow::handClicked() {
    handshake_.setMode(HandshakeMode::Hand);
    if (!isConnected())
        return;
    setGroupActive(ui_.rtsGroup, true);
    handshake_.driveSelectedRts();
    updateCtsIndicator();
}

void MainWindow::rtsOnClicked() {
    handshake_.selectRts(true);
}

void MainWindow::rtsOffClicked() {
    handshake_.selectRts(false);
}

void MainWindow::updateCtsIndicator() {
    (port_.readModemLine(kCtsLine) ? ui_.ctsOn : ui_.ctsOff)->setChecked(true);
}

void MainWindow::characterTyped(char32_t character) {
    if (linkTestRunning_) {
        ui_.statusBar->showMessage(kLinkTestNote);
        return;
    }
    const std::optional<std::uint8_t> byte = cp1252::fromUnicode(character);
    if (!byte) {
        const QString shown = QString::fromUcs4(&character, 1);
        ui_.statusBar->showMessage(
            QStringLiteral("Das Zeichen \"%1\" gibt es in Windows-1252 nicht; es wird nicht "
                           "gesendet.")
                .arg(shown),
            kNoteTimeoutMs);
        return;
    }
    runGuarded(hooks_, [this, value = *byte] { handshake_.keyTyped(value); });
}

void MainWindow::bytesReceived(std::int32_t count) {
    QString received;
    runGuarded(hooks_, [this, count, &received] {
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint8_t byte = 0;
            if (port_.readByte(byte))
                received.append(characterOf(byte));
        }
    });
    // What was read before a failure is shown all the same.
    ui_.receivePane->addCharacters(received);
}

void MainWindow::showHelp() {
    helpWindow_->showAndRaise();
}

void MainWindow::openHomePage() {
    hooks_.openUrl(homePageUrl(ui_.webAddress->text()));
}

}  // namespace app
