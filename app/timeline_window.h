// The timeline window: the port's lines and bytes over time, live or paused, with two cursors,
// the handshake measurements beside it, and CSV and PNG export. Modeless and resizable. Its
// behaviour lives in app::TimelineController (frontend_core/); this window only creates the
// controls, shows what the controller tells it and forwards the user's input.
#pragma once

#include <QWidget>
#include <functional>

#include "timeline_controller.h"
#include "ui_hooks.h"

class QLabel;
class QPushButton;

namespace app {

class MeasurementsPanel;
class TimelineCanvas;

class TimelineWindow : public QWidget, private TimelineView {
    Q_OBJECT

  public:
    /// Asks for a file name to save to; empty when the user cancels.
    using ChooseFile = std::function<QString(const QString& caption, const QString& filter)>;

    /// `session` must outlive the window. `connected` tells whether the port is open, which is
    /// when the view follows the present.
    TimelineWindow(TraceSession& session, std::function<bool()> connected, UiHooks hooks,
                   ChooseFile chooseFile, QWidget* parent = nullptr);

    TimelineViewport& viewport() { return controller_.viewport(); }
    TimelineCanvas* canvas() const { return canvas_; }
    const eval::TraceLanes& lanes() const { return controller_.lanes(); }

    /// Throw std::runtime_error when the file cannot be written.
    void exportCsv(const QString& path);
    void exportPng(const QString& path);

    void showAndRaise();
    /// Puts both cursors and shows their read-out.
    void setCursors(std::int64_t aNs, std::int64_t bNs) { controller_.setCursors(aNs, bNs); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildToolbar();
    void chooseAndExport(const char* caption, const char* filter,
                         void (TimelineWindow::*exporter)(const QString&));

    // TimelineView
    void showPaused(bool paused) override;
    void setSpanText(const std::string& text) override;
    void setCursorText(const std::string& text) override;
    void setDataFromText(const std::string& text) override;
    void showMeasurements(const timeline_texts::MeasurementTexts& texts) override;
    void redraw() override;

    UiHooks hooks_;
    ChooseFile chooseFile_;
    TimelineController controller_;
    TimelineCanvas* canvas_;
    MeasurementsPanel* panel_;
    QPushButton* pause_ = nullptr;
    QLabel* span_ = nullptr;
    QLabel* cursors_;
    QLabel* dataFrom_;
};

}  // namespace app
