// What the main window offers around the trace: two entries at the end of its "&Options" menu
// (the timeline window, and starting and stopping the session log), the trace session behind
// them (frontend_core/trace_session.h) on a Qt timer and the application's task queue, and the
// refused characters the handshake reports into it.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "comm/serial_port.h"
#include "handshake_qt.h"
#include "timeline_window.h"
#include "trace_session.h"
#include "ui_hooks.h"

class QAction;
class QMainWindow;

namespace app {

class TraceFeatures : public QObject {
    Q_OBJECT

  public:
    TraceFeatures(QMainWindow& window, comm::SerialPort& port, UiHooks hooks);
    ~TraceFeatures() override;

    void recordNotSent(const PendingTransmit& refused, HandshakeTime when);
    TraceSession& session() { return *session_; }
    /// Null until the user first opens it.
    TimelineWindow* timelineWindow() const { return timeline_.get(); }
    /// Tests answer the file dialogs themselves.
    void setChooseFile(TimelineWindow::ChooseFile chooseFile) {
        chooseFile_ = std::move(chooseFile);
    }

    void showTimeline();
    /// Stops a running log, else asks for a file and starts one.
    void toggleLog();

  private:
    void addMenuEntries(QMainWindow& window);
    void showLogState();

    comm::SerialPort& port_;
    UiHooks hooks_;
    TimelineWindow::ChooseFile chooseFile_;
    QTimer tick_;
    QtHandshakeTimer tickTimer_{&tick_};
    std::unique_ptr<TraceSession> session_;
    QAction* logAction_ = nullptr;
    std::unique_ptr<TimelineWindow> timeline_;
};

}  // namespace app
