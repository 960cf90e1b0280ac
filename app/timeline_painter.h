// Draws the timeline with QPainter: one row per lane, an axis of wall-clock times and the two
// cursors. What the rows are, where they go and how they look is the shared scene's
// (frontend_core/timeline_scene.h); this works by pixel column, asking the lanes how many
// events fall into each column's time and which level a line had, so a frame costs the same
// for a hundred events or a million.
#pragma once

#include <QRect>
#include <optional>

#include "timeline_scene.h"

class QPainter;

namespace app {

figures::Rect toFigure(QRect rect);
QRect toQRect(figures::Rect rect);

/// The shared grid with Qt's rectangles.
class TimelineLayout {
  public:
    static constexpr int kLabelWidth = TimelineGrid::kLabelWidth;
    static constexpr int kAxisHeight = TimelineGrid::kAxisHeight;

    explicit TimelineLayout(QRect area) : grid_(toFigure(area)) {}
    /// Where the events are drawn, right of the row labels and above the axis.
    QRect plot() const { return toQRect(grid_.plot()); }
    QRect row(TimelineRow row) const { return toQRect(grid_.row(row)); }
    std::optional<TimelineRow> rowAt(int y) const { return grid_.rowAt(y); }

  private:
    TimelineGrid grid_;
};

void paintTimeline(QPainter& painter, QRect area, const TimelineScene& scene);

}  // namespace app
