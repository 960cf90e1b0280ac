// The drawing surface of the timeline window. Mouse: the wheel zooms around the pointer, a drag
// pans, a click puts cursor A, a right click (or Shift+click) cursor B; hovering over an event
// names it. Keys: + and - zoom, arrows pan, Space pauses and resumes, Home goes live again.
#pragma once

#include <QWidget>

#include "timeline_painter.h"

namespace app {

class TimelineCanvas : public QWidget {
    Q_OBJECT

  public:
    TimelineCanvas(const eval::TraceLanes& lanes, TimelineViewport& view,
                   const eval::ClockAnchor& anchor, QWidget* parent = nullptr);

    /// The time under a position of the widget.
    std::int64_t timeAt(int x) const;
    /// The visible timeline as an image.
    QImage render() const;

  signals:
    /// Zoom, pan, pause or a cursor changed.
    void viewChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    TimelineScene scene() const { return {lanes_, view_, anchor_}; }
    int plotWidth() const;
    void zoomAround(double factor, std::int64_t anchorNs);
    void changed();

    const eval::TraceLanes& lanes_;
    TimelineViewport& view_;
    const eval::ClockAnchor& anchor_;
    std::optional<QPoint> pressedAt_;
    int lastDragX_ = 0;
    bool dragged_ = false;
};

}  // namespace app
