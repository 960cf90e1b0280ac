// What the timeline shows and where, for every face that draws it: its rows (one per lane, with
// label and colour), the line errors' bands, the grid of rows beside the labels and above the
// axis, the axis' steps, and what the event under the pointer is. The faces draw with their
// own toolkit (QPainter, GDI) from these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "eval/clock_anchor.h"
#include "eval/trace_lanes.h"
#include "timeline_viewport.h"
#include "window_figures.h"

namespace app {

enum class TimelineRow { Rts, Cts, Dsr, Dcd, Sent, Received, LineErrors, NotSent };
inline constexpr int kTimelineRows = 8;

struct TimelineRowLook {
    const char* label;
    eval::Lane lane;
    figures::Rgb color;
};
const TimelineRowLook& rowLook(TimelineRow row);

/// Each kind of line error has its own band, colour and letter in the error row.
struct TimelineErrorLook {
    eval::Lane lane;
    figures::Rgb color;
    const char* letter;
};
extern const std::array<TimelineErrorLook, comm::kLineErrorKinds> kTimelineErrorLooks;

inline constexpr figures::Rgb kTimelineBackground{255, 255, 255};
inline constexpr figures::Rgb kTimelineRowLine{235, 235, 235};
inline constexpr figures::Rgb kTimelineGrid{225, 225, 225};
inline constexpr figures::Rgb kTimelineAxisText{80, 80, 80};
inline constexpr figures::Rgb kTimelineUnreported{160, 160, 160};
inline constexpr figures::Rgb kTimelineCursorA{0, 90, 255};
inline constexpr figures::Rgb kTimelineCursorB{0, 160, 60};

/// The rows' rectangles in an area (pixels; right and bottom exclusive).
class TimelineGrid {
  public:
    static constexpr int kLabelWidth = 120;
    static constexpr int kAxisHeight = 24;

    explicit TimelineGrid(figures::Rect area) : area_(area) {}
    figures::Rect area() const { return area_; }
    /// Where the events are drawn, right of the row labels and above the axis.
    figures::Rect plot() const;
    figures::Rect row(TimelineRow row) const;
    std::optional<TimelineRow> rowAt(int y) const;

  private:
    figures::Rect area_;
};

/// The axis' step for a span across `width` pixels: 1, 2 or 5 times a power of ten, about 120
/// pixels apart; and the digits after the seconds its labels need.
std::int64_t timelineAxisStep(std::int64_t spanNs, int width);
int timelineAxisDigits(std::int64_t stepNs);

/// A byte as the timeline writes it (UTF-8): control characters as their pictures (␍ ␊ ...),
/// others in Windows-1252.
std::string timelineCharacter(std::uint8_t byte);

/// The trace, the view of it and the wall clock, as a face draws them.
struct TimelineScene {
    const eval::TraceLanes& lanes;
    const TimelineViewport& view;
    const eval::ClockAnchor& anchor;
};

/// What the event nearest to `x` (within a few pixels) in a row of `area` is, for the hover
/// hint: "CTS (Eingang) ein um 07:03:04.123456"; empty where there is none.
std::string describeNear(const TimelineScene& scene, figures::Rect area, TimelineRow row, int x);

}  // namespace app
