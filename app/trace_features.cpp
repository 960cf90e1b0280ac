/*
 * Ties the trace to the main window: it adds the two menu entries, owns the trace session and
 * creates the timeline window on first use. The session reaches the port, the timer and the main
 * thread's task queue through callbacks given to it here. The port must outlive this object, which
 * keeps a reference to it and uses it in the destructor.
 */
#include "trace_features.h"

#include <QAction>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>

#include "main_thread_tasks.h"
#include "timeline_texts.h"

namespace app {

namespace {

namespace texts = timeline_texts;

// The returned function keeps the bare pointer, so `parent` must outlive it.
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
      chooseFile_(saveFileDialog(&window)) {
    // Each start gives one tickFired call; the next tick needs a new start.
    tick_.setSingleShot(true);
    MainThreadTasks::createForApplication();
    session_ = std::make_unique<TraceSession>(
        [&port](std::shared_ptr<comm::TraceSink> sink) { port.setTrace(std::move(sink)); },
        tickTimer_,
        [](std::function<void()> task) { MainThreadTasks::postToApplication(std::move(task)); },
        [this](const std::string& text) {
            // The menu text is refreshed first because the desktop's message box blocks until the
            // user closes it.
            showLogState();
            hooks_.showError(QString::fromStdString(text));
        });
    connect(&tick_, &QTimer::timeout, this, [this] { session_->tickFired(); });
    // Comes after the session is made, since showLogState reads the menu text from it.
    addMenuEntries(window);
}

TraceFeatures::~TraceFeatures() {
    // The port lets go of the sink first. Then the window goes before the session, to which it
    // holds a reference.
    port_.setTrace(nullptr);
    timeline_.reset();
    session_.reset();
}

void TraceFeatures::addMenuEntries(QMainWindow& window) {
    // The menu must already exist under this object name when the constructor runs.
    QMenu* options = window.findChild<QMenu*>(QStringLiteral("MOptions"));
    options->addSeparator();
    QAction* timeline = options->addAction(QString::fromUtf8(texts::kMenuEntry));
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
    logAction_->setText(QString::fromUtf8(session_->logMenuText()));
}

void TraceFeatures::recordNotSent(const PendingTransmit& refused, HandshakeTime when) {
    session_->recordNotSent(refused, when);
}

void TraceFeatures::showTimeline() {
    if (!timeline_) {
        // The window has no parent, so timeline_ is its only owner. Closing merely hides it, and
        // the next call shows the same one again.
        timeline_ = std::make_unique<TimelineWindow>(
            *session_, [this] { return port_.isPortOpen(); }, hooks_,
            [this](const QString& caption, const QString& filter) {
                // Reads chooseFile_ at the time of the call, so a later setChooseFile also reaches
                // a window that already exists.
                return chooseFile_(caption, filter);
            });
        // Keeps an open timeline from holding the application alive once the main window is
        // closed.
        timeline_->setAttribute(Qt::WA_QuitOnClose, false);
    }
    timeline_->showAndRaise();
}

void TraceFeatures::toggleLog() {
    session_->toggleLog([this] {
        return chooseFile_(QString::fromUtf8(texts::kLogTitle),
                           QString::fromUtf8(texts::kLogFilter))
            .toStdString();
    });
    showLogState();
}

}  // namespace app
