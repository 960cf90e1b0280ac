// Draws the timeline: one row per lane, an axis of wall-clock times and the two cursors. It
// works by pixel column, asking the lanes how many events fall into each column's time and
// which level a line had, so a frame costs the same for a hundred events or a million.
#pragma once

#include <QRect>
#include <QString>
#include <optional>

#include "eval/clock_anchor.h"
#include "eval/trace_lanes.h"
#include "timeline_viewport.h"

class QPainter;

namespace app {

enum class TimelineRow { Rts, Cts, Dsr, Dcd, Sent, Received, LineErrors, NotSent };
inline constexpr int kTimelineRows = 8;

struct TimelineScene {
    const eval::TraceLanes& lanes;
    const TimelineViewport& view;
    const eval::ClockAnchor& anchor;
};

class TimelineLayout {
  public:
    static constexpr int kLabelWidth = 120;
    static constexpr int kAxisHeight = 24;

    explicit TimelineLayout(QRect area) : area_(area) {}
    /// Where the events are drawn, right of the row labels and above the axis.
    QRect plot() const;
    QRect row(TimelineRow row) const;
    std::optional<TimelineRow> rowAt(int y) const;

  private:
    QRect area_;
};

void paintTimeline(QPainter& painter, QRect area, const TimelineScene& scene);

/// The wall-clock time of day of a steady time, "07:03:04.123456" with `fractionDigits`
/// digits after the seconds (0, 3 or 6).
QString timeOfDay(const eval::ClockAnchor& anchor, std::int64_t timeNs, int fractionDigits);
/// A duration in milliseconds with three decimals, German style: "80,250 ms".
QString durationText(std::int64_t ns);
/// What the event nearest to `x` (within a few pixels) in a row is, for the tooltip; empty
/// where there is none.
QString describeNear(const TimelineScene& scene, QRect area, TimelineRow row, int x);

}  // namespace app
