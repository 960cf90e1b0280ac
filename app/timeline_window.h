// The timeline window: the port's lines and bytes over time, live or paused, with two cursors,
// the handshake measurements beside it, and CSV and PNG export. Modeless and resizable. It only
// draws and forwards: the trace, lanes, viewport and figures are plain classes.
#pragma once

#include <QWidget>
#include <functional>

#include "eval/trace_lanes.h"
#include "timeline_viewport.h"
#include "trace_session.h"
#include "ui_hooks.h"

class QLabel;
class QPushButton;

namespace app {

class MeasurementsPanel;
class TimelineCanvas;

class TimelineWindow : public QWidget {
    Q_OBJECT

  public:
    /// Asks for a file name to save to; empty when the user cancels.
    using ChooseFile = std::function<QString(const QString& caption, const QString& filter)>;

    /// `session` must be enabled and outlive the window. `connected` tells whether the port
    /// is open, which is when the view follows the present.
    TimelineWindow(TraceSession& session, std::function<bool()> connected, UiHooks hooks,
                   ChooseFile chooseFile, QWidget* parent = nullptr);

    TimelineViewport& viewport() { return view_; }
    TimelineCanvas* canvas() const { return canvas_; }
    const eval::TraceLanes& lanes() const { return lanes_; }

    /// Throw std::runtime_error when the file cannot be written.
    void exportCsv(const QString& path);
    void exportPng(const QString& path);

    void showAndRaise();
    /// Puts both cursors and shows their read-out.
    void setCursors(std::int64_t aNs, std::int64_t bNs);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildToolbar();
    void reload();
    void takeEvents(const std::vector<comm::TraceEvent>& events);
    void onTick();
    void followPresent();
    void refreshMeasurements();
    void resetMeasurements();
    void updateReadouts();
    void chooseAndExport(const QString& caption, const QString& filter,
                         void (TimelineWindow::*exporter)(const QString&));

    TraceSession& session_;
    std::function<bool()> connected_;
    UiHooks hooks_;
    ChooseFile chooseFile_;
    eval::TraceLanes lanes_;
    TimelineViewport view_;
    std::int64_t measuredFromNs_ = INT64_MIN;
    std::int64_t lastMeasuredNs_ = 0;
    TimelineCanvas* canvas_;
    MeasurementsPanel* panel_;
    QPushButton* pause_;
    QLabel* span_;
    QLabel* cursors_;
    QLabel* dataFrom_;
};

}  // namespace app
