#include "trace_features.h"

#include <QAction>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>

namespace app {

namespace {

TimelineWindow::ChooseFile saveFileDialog(QWidget* parent) {
    return [parent](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
    };
}

}  // namespace

TraceFeatures::TraceFeatures(QMainWindow& window, comm::SerialPort& port, UiHooks hooks)
    : QObject(&window),
      port_(port),
      hooks_(std::move(hooks)),
      chooseFile_(saveFileDialog(&window)),
      session_([&port](std::shared_ptr<comm::TraceSink> sink) { port.setTrace(std::move(sink)); }) {
    addMenuEntries(window);
    connect(&session_, &TraceSession::logFailed, this, [this](const QString& text) {
        showLogState();
        hooks_.showError(text);
    });
}

TraceFeatures::~TraceFeatures() {
    port_.setTrace(nullptr);
}

void TraceFeatures::addMenuEntries(QMainWindow& window) {
    QMenu* options = window.findChild<QMenu*>(QStringLiteral("MOptions"));
    options->addSeparator();
    QAction* timeline = options->addAction(QStringLiteral("&Zeitachse und Messwerte …"));
    timeline->setObjectName(QStringLiteral("MZeitachse"));
    logAction_ = options->addAction(QString());
    logAction_->setObjectName(QStringLiteral("MProtokoll"));
    showLogState();
    connect(timeline, &QAction::triggered, this,
            [this] { runGuarded(hooks_, [this] { showTimeline(); }); });
    connect(logAction_, &QAction::triggered, this,
            [this] { runGuarded(hooks_, [this] { toggleLog(); }); });
}

void TraceFeatures::showLogState() {
    logAction_->setText(session_.isLogging() ? QStringLiteral("Sitzungs&protokoll beenden")
                                             : QStringLiteral("Sitzungs&protokoll starten …"));
}

void TraceFeatures::recordNotSent(const PendingTransmit& refused, HandshakeTime when) {
    session_.recordNotSent(refused, when);
}

void TraceFeatures::showTimeline() {
    session_.enable();
    if (!timeline_) {
        timeline_ = std::make_unique<TimelineWindow>(
            session_, [this] { return port_.isPortOpen(); }, hooks_,
            [this](const QString& caption, const QString& filter) {
                return chooseFile_(caption, filter);
            });
        timeline_->setAttribute(Qt::WA_QuitOnClose, false);
    }
    timeline_->showAndRaise();
}

void TraceFeatures::toggleLog() {
    if (session_.isLogging()) {
        session_.stopLog();
    } else {
        const QString path = chooseFile_(QStringLiteral("Sitzungsprotokoll speichern unter"),
                                         QStringLiteral("Textdateien (*.txt *.log)"));
        if (!path.isEmpty())
            session_.startLog(path);
    }
    showLogState();
}

}  // namespace app
