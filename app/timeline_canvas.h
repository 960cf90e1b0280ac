// The drawing surface of the timeline window. Mouse: the wheel zooms around the pointer, a drag
// pans, a click puts cursor A, a right click (or Shift+click) cursor B; hovering over an event
// names it. Keys: + and - zoom, arrows pan, Space pauses and resumes, Home goes live again.
// What each does is the controller's; the canvas draws and forwards.
#pragma once

#include <QWidget>

#include "timeline_controller.h"
#include "timeline_painter.h"

namespace app {

class TimelineCanvas : public QWidget {
    Q_OBJECT

  public:
    explicit TimelineCanvas(TimelineController& controller, QWidget* parent = nullptr);

    /// The time under a position of the widget.
    std::int64_t timeAt(int x) const;
    /// The visible timeline as an image.
    QImage render() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    figures::Rect plot() const;

    TimelineController& controller_;
};

}  // namespace app
