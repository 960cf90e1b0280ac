/*
 * Joins the widgets to the controller in both directions. Radio buttons, typed characters and
 * timer timeouts are passed to the controller, which answers through the view methods (check,
 * showConnected, addReceived and the like), and these only change widgets or call the hooks. The
 * constructor sets the order: port and controls first, then the controller, then the signals and
 * tool windows that use it. setComPorts comes afterwards; until then a failed connect gets no
 * explanation. Errors, beeps and links leave through hooks_, so the caller decides what they do.
 */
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
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include "data_pane.h"
#include "double_click_filter.h"
#include "eval/link_test_texts.h"
#include "help_window.h"
#include "link_test_window.h"
#include "port_choice_ui.h"
#include "run_archive_window.h"
#include "trace_features.h"
#include "widget_style.h"

namespace app {

namespace fig = figures::main_window;

namespace {

QString hostName() {
    return QStringLiteral(KL550R_HOMEPAGE_HOST);
}

}  // namespace

// The initializers follow the declaration order in the header, and later ones lean on earlier
// ones: mainThread_ reports through hooks_, port_ takes mainThread_, and the two handshake timers
// wrap QTimers that buildMainWindow has just created. Moving a member in the header changes this
// order. `hooks` is moved from at once, so the body uses hooks_.
MainWindow::MainWindow(comm::DeviceOpener opener, UiHooks hooks, QWidget* parent)
    : QMainWindow(parent),
      hooks_(std::move(hooks)),
      mainThread_([this](const QString& text) { hooks_.showError(text); }),
      port_(mainThread_),
      ui_(buildMainWindow(*this, hostName())),
      sendCheckTimer_(ui_.sendCheckTimer),
      rtsReleaseTimer_(ui_.rtsReleaseTimer) {
    port_.setDeviceOpener(std::move(opener));
    // MainWindowView is a private base, so the conversion to it is allowed only inside this class;
    // make_unique could not do it from a plain *this.
    MainWindowView& view = *this;
    controller_ = std::make_unique<MainWindowController>(
        port_, view, HandshakeTimers{sendCheckTimer_, rtsReleaseTimer_}, clock_);
    controller_->setFailureExplainer([this](const std::string& name, const std::exception& error) {
        return explainFailure(name, error);
    });
    // The slots dereference controller_ without a check, so it has to exist by now.
    connectSignals();
    helpWindow_ = std::make_unique<HelpWindow>(hostName(), hooks_);
    addLinkTestEntry();
    addRunArchiveEntry();
    traceFeatures_ = std::make_unique<TraceFeatures>(*this, port_, hooks_);
    // Set only after traceFeatures_ is made, since the recorder dereferences it.
    controller_->setNotSentRecorder([this](const PendingTransmit& refused, HandshakeTime when) {
        traceFeatures_->recordNotSent(refused, when);
    });
    centreOnScreen(this);
}

// Defined here because the header only forward-declares the window and trace types, and unique_ptr
// needs them complete to delete them.
MainWindow::~MainWindow() = default;

// Expects a non-null `ports` and a single call: the pointer is dereferenced at once, and each call
// makes another PortChoiceUi on the same menu and buttons. The menu is found by the object name
// that the layout gave it.
void MainWindow::setComPorts(std::shared_ptr<ComPorts> ports) {
    ports_ = std::move(ports);
    auto* options = menuBar()->findChild<QMenu*>(QStringLiteral("MOptions"));
    new PortChoiceUi(*this, *options, ui_.com1, ui_.com2, *ports_);
}

// An empty result means there is nothing to add, as before setComPorts. Otherwise the failed name
// is traced back to its port choice, and the error is explained against that and the ports found.
std::string MainWindow::explainFailure(const std::string& portName,
                                       const std::exception& error) const {
    if (!ports_)
        return {};
    const ComPortChoice choice = ports_->choose(ComPorts::numberOf(portName));
    return failureExplainer_.explain(error, choice, ports_->found());
}

// Our own entries of the Options menu follow its original two, after a separator.
void MainWindow::addLinkTestEntry() {
    // The window has two owners, this unique_ptr and its Qt parent. That does not delete it twice:
    // members go before the QObject base, and a child that is destroyed takes itself off its
    // parent's list.
    linkTestWindow_ = std::make_unique<LinkTestWindow>(
        port_, [this](bool running) { controller_->setLinkTestRunning(running); },
        [this] { controller_->deviceLost(); }, this);
    auto* entry = new QAction(QString::fromUtf8(eval::link_texts::kMenuEntry), this);
    entry->setObjectName(QStringLiteral("MLinkTest"));
    QMenu* options = menuBar()->findChild<QMenu*>(QStringLiteral("MOptions"));
    options->addSeparator();
    options->addAction(entry);
    // The window is made once and then only shown again, so raising and activating it also brings
    // forward one that is already open behind others.
    connect(entry, &QAction::triggered, this, [this] {
        linkTestWindow_->show();
        linkTestWindow_->raise();
        linkTestWindow_->activateWindow();
    });
}

// Relies on addLinkTestEntry having run first: that one adds the separator, and this entry is
// simply appended below it.
void MainWindow::addRunArchiveEntry() {
    runArchiveWindow_ = std::make_unique<RunArchiveWindow>(RunArchiveModel::userArchive(), this);
    auto* entry = new QAction(QString::fromUtf8(run_archive_texts::kMenuEntry), this);
    entry->setObjectName(QStringLiteral("MRunArchive"));
    menuBar()->findChild<QMenu*>(QStringLiteral("MOptions"))->addAction(entry);
    connect(entry, &QAction::triggered, this, [this] {
        runArchiveWindow_->show();
        // The window outlives each closing, so its list is read anew on every opening.
        runArchiveWindow_->reload();
        runArchiveWindow_->raise();
        runArchiveWindow_->activateWindow();
    });
}

void MainWindow::connectSignals() {
    // A button's choice goes to the controller only when it turns selected, whether the user
    // or a test selects it; the controller's own checks come with signals blocked.
    for (MainButton which :
         {MainButton::Com1, MainButton::Com2, MainButton::Connect, MainButton::Disconnect,
          MainButton::Auto, MainButton::Hand, MainButton::RtsOff, MainButton::RtsOn}) {
        // Changing from COM1 to COM2 emits toggled twice, with false from COM1 and true from COM2;
        // the test lets only the second through, so the controller gets one select(Com2).
        connect(button(which), &QRadioButton::toggled, this, [this, which](bool selected) {
            if (selected)
                controller_->select(which);
        });
    }
    connect(ui_.transmitPane, &DataPane::characterTyped, this,
            [this](char32_t character) { controller_->characterTyped(character); });
    // These are the same QTimers the controller holds wrapped as HandshakeTimers, so their
    // timeouts come back to it here.
    connect(ui_.sendCheckTimer, &QTimer::timeout, this, [this] { controller_->sendCheckDue(); });
    connect(ui_.rtsReleaseTimer, &QTimer::timeout, this, [this] { controller_->rtsReleaseDue(); });
    connect(ui_.statusBar, &QStatusBar::messageChanged, this, &MainWindow::showStatusNote);
    connect(ui_.endButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_.quit, &QAction::triggered, this, &QWidget::close);
    connect(ui_.clearTransmit, &QAction::triggered, ui_.transmitPane, &DataPane::clearText);
    connect(ui_.clearReceive, &QAction::triggered, ui_.receivePane, &DataPane::clearText);
    connect(ui_.help, &QAction::triggered, this, [this] { helpWindow_->showAndRaise(); });
    auto* homePageLink = new DoubleClickFilter([this] { openHomePage(); }, this);
    homePageLink->watch(ui_.webAddress);
}

QRadioButton* MainWindow::button(MainButton which) const {
    switch (which) {
        case MainButton::Com1:
            return ui_.com1;
        case MainButton::Com2:
            return ui_.com2;
        case MainButton::Connect:
            return ui_.connect;
        case MainButton::Disconnect:
            return ui_.disconnect;
        case MainButton::Auto:
            return ui_.autoMode;
        case MainButton::Hand:
            return ui_.handMode;
        case MainButton::RtsOff:
            return ui_.rtsOff;
        case MainButton::RtsOn:
            return ui_.rtsOn;
    }
    // Reached only by a value outside the cases above; callers such as check() use the result
    // without a null test.
    return ui_.com1;
}

// The blocker silences just this button. A neighbour that turns off as a result still emits
// toggled(false), which connectSignals ignores, so the controller's own change does not come back
// to it as a choice.
void MainWindow::check(MainButton which) {
    QRadioButton* radio = button(which);
    const QSignalBlocker blocker(radio);
    radio->setChecked(true);
}

// Each button's caption tells either the state or the action: when connected, the connect button
// shows kConnected in bold and the other offers kDisconnectText. The port group is active only
// while disconnected. Which button is selected is not touched here; that is left to check().
void MainWindow::showConnected(bool connected) {
    setGroupActive(ui_.portGroup, !connected);
    ui_.connect->setText(QString::fromUtf8(connected ? fig::kConnected : fig::kConnectText));
    ui_.disconnect->setText(
        QString::fromUtf8(connected ? fig::kDisconnectText : fig::kDisconnected));
    setBold(ui_.connect, connected);
    setBold(ui_.disconnect, !connected);
    ui_.transmitPane->setEnabled(connected);
    ui_.receivePane->setEnabled(connected);
}

void MainWindow::setRtsGroupActive(bool active) {
    setGroupActive(ui_.rtsGroup, active);
}

// Needs no signal blocker, since connectSignals does not listen to the CTS buttons. Their group
// being disabled stops clicks, not setChecked.
void MainWindow::showCts(bool on) {
    (on ? ui_.ctsOn : ui_.ctsOff)->setChecked(true);
}

void MainWindow::setInfoText(const std::string& text) {
    ui_.info->setText(QString::fromStdString(text));
}

// A timeout of 0 keeps the message until it is replaced or cleared; a Short one goes by itself
// after kShortNoteMs.
void MainWindow::showNote(const std::string& text, NoteLifetime lifetime) {
    if (text.empty()) {
        ui_.statusBar->clearMessage();
        return;
    }
    ui_.statusBar->showMessage(QString::fromStdString(text),
                               lifetime == NoteLifetime::Short ? kShortNoteMs : 0);
}

// The status bar's temporary messages (and their timeouts) are its own; they show in their
// own field beside the fixed text, which they would otherwise hide.
void MainWindow::showStatusNote(const QString& message) {
    ui_.statusNote->setText(message);
    ui_.statusNote->setToolTip(message);
    ui_.statusNote->setVisible(!message.isEmpty());
}

void MainWindow::clearPanes() {
    ui_.transmitPane->clearText();
    ui_.receivePane->clearText();
}

void MainWindow::addTransmitted(char16_t character) {
    ui_.transmitPane->addCharacter(QChar(character));
}

void MainWindow::appendTransmitLine(const std::u16string& line) {
    ui_.transmitPane->appendLine(QString::fromStdU16String(line));
}

void MainWindow::addReceived(const std::u16string& text) {
    ui_.receivePane->addCharacters(QString::fromStdU16String(text));
}

void MainWindow::focusTransmitPane() {
    ui_.transmitPane->setFocus();
}

void MainWindow::beep() {
    hooks_.beep();
}

// Opening a network port may take a moment (the component bounds it); the cursor says so.
void MainWindow::setBusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void MainWindow::showError(const std::string& text) {
    hooks_.showError(QString::fromStdString(text));
}

// The controller is told first, while the port and all widgets still exist; accepting the event
// only hides the window, and the destructor runs later.
void MainWindow::closeEvent(QCloseEvent* event) {
    controller_->windowClosing();
    event->accept();
}

// The address is taken from the label, which buildMainWindow filled with hostName(), so the link
// opened matches the text shown.
void MainWindow::openHomePage() {
    hooks_.openUrl(homePageUrl(ui_.webAddress->text()));
}

}  // namespace app
