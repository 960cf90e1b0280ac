/*
 * Paints a timeline scene back to front: background, time axis, then each row with its separator,
 * label and marks, and the cursors on top. The rows are walked by pixel column, not by event:
 * Columns turns a column into a time span, and a LaneScan moves forward to the end of that span
 * and reports how many marks it passed. The line and text helpers draw with whatever pen and font
 * the DC holds, so paintTimeline selects the font first and a SelectedPen has to be in scope
 * before lines are drawn.
 */
#include "timeline_painter.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "timeline_texts.h"
#include "wide_text.h"
#include "window_class.h"

namespace win32app {

namespace {

using app::TimelineGrid;
using app::TimelineRow;
using app::figures::Rect;
using eval::Lane;

constexpr int kCharGap = 2;

// A pen selected into a DC while it lives.
class SelectedPen {
  public:
    // The initialisers run in the order the members are declared, so pen_ has to stay ahead of
    // old_: the pen must exist before it is selected.
    SelectedPen(HDC dc, app::figures::Rgb color, int width = 1, int style = PS_SOLID)
        : dc_(dc),
          pen_(::CreatePen(style, width, colorOf(color))),
          old_(::SelectObject(dc, pen_)) {}
    // The former pen goes back in first, because GDI cannot delete a pen while a DC still holds
    // it. Nested pens must therefore end in reverse order, which block scope gives.
    ~SelectedPen() {
        ::SelectObject(dc_, old_);
        ::DeleteObject(pen_);
    }
    SelectedPen(const SelectedPen&) = delete;
    SelectedPen& operator=(const SelectedPen&) = delete;

  private:
    HDC dc_;
    HPEN pen_;
    HGDIOBJ old_;
};

// A line from (x0, y0) to (x1, y1), both ends drawn.
void line(HDC dc, int x0, int y0, int x1, int y1) {
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
    ::LineTo(dc, x1 + (x1 > x0 ? 1 : 0), y1 + (x1 > x0 ? 0 : 1));
}

void text(HDC dc, int x, int y, const std::string& utf8, app::figures::Rgb color) {
    const std::wstring wide = widen(utf8);
    ::SetTextColor(dc, colorOf(color));
    ::TextOutW(dc, x, y, wide.c_str(), int(wide.size()));
}

// Measures with the font selected in `dc` at the time, so the result fits only text drawn with
// that same font.
int textWidth(HDC dc, const std::wstring& wide) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, wide.c_str(), int(wide.size()), &size);
    return size.cx;
}

int bottomOf(const Rect& r) {
    return r.y + r.height - 1;
}

// The time span of each pixel column.
class Columns {
  public:
    // Keeps a reference to the viewport, which must outlive this object.
    Columns(const app::TimelineViewport& view, int width) : view_(view), width_(width) {}
    int count() const { return width_; }
    std::int64_t from(int x) const { return view_.timeAt(x, width_); }
    // The end of column x is the start of column x + 1, so neighbouring spans leave no gap between
    // them.
    std::int64_t to(int x) const { return view_.timeAt(x + 1, width_); }
    double xOf(std::int64_t t) const { return view_.xOf(t, width_); }

  private:
    const app::TimelineViewport& view_;
    int width_;
};

void paintLevelRow(HDC dc, const Rect& row, Lane lane, const eval::TraceLanes& lanes,
                   const Columns& columns) {
    // With the row at y 0 and 40 high, the high level lies at 10 and the low one at 39 - 10 = 29.
    const int high = row.y + row.height / 4;
    const int low = bottomOf(row) - row.height / 4;
    eval::LaneScan level(lanes, lane, columns.from(0));
    eval::LaneScan sessions(lanes, Lane::Sessions, columns.from(0));
    // The level of the run being collected; when it is empty there is no level to show, and flush
    // leaves a gap.
    std::optional<bool> runLevel = eval::TraceLanes::levelOf(level, sessions);
    int runStart = 0;
    auto flush = [&](int x) {
        if (runLevel)
            line(dc, row.x + runStart, *runLevel ? high : low, row.x + x, *runLevel ? high : low);
    };
    for (int x = 0; x < columns.count(); ++x) {
        sessions.advanceTo(columns.to(x));
        // A line that changes and changes back within one column ends at its old level, so
        // comparing levels would miss it; the count does not, and the vertical stroke shows it.
        if (level.advanceTo(columns.to(x)) > 0)
            line(dc, row.x + x, high, row.x + x, low);
        const std::optional<bool> now = eval::TraceLanes::levelOf(level, sessions);
        if (now != runLevel) {
            // The old run is drawn up to and including column x, so it touches the run that starts
            // there.
            flush(x);
            runLevel = now;
            runStart = x;
        }
    }
    // The run still open at the right edge has had no change to end it.
    flush(columns.count() - 1);
}

void paintByteRow(HDC dc, const Rect& row, Lane lane, const eval::TraceLanes& lanes,
                  const Columns& columns, app::figures::Rgb color) {
    const int tickTop = row.y + row.height / 5;
    const int tickBottom = bottomOf(row) - row.height / 5;
    eval::LaneScan scan(lanes, lane, columns.from(0));
    for (int x = 0; x < columns.count(); ++x) {
        const std::size_t count = scan.advanceTo(columns.to(x));
        if (count == 0)
            continue;
        line(dc, row.x + x, tickTop, row.x + x, tickBottom);
        // Several bytes in one column share a single tick, and there is no one character to write
        // beside it.
        if (count != 1)
            continue;
        // Zoomed in far enough that the character fits before the next byte: show it.
        const std::string character = app::timelineCharacter(scan.lastPassed()->value);
        const std::optional<eval::Mark> next = scan.next();
        // Room runs to the next byte, or to the right edge after the last one. A character 7 wide
        // needs 7 + 2 * 2 = 11 pixels.
        const double room = next ? columns.xOf(next->timeNs) - x : columns.count() - x;
        if (room >= textWidth(dc, widen(character)) + 2 * kCharGap)
            text(dc, row.x + x + kCharGap, row.y + 1, character, color);
    }
}

void paintErrorRow(HDC dc, const Rect& row, const eval::TraceLanes& lanes, const Columns& columns) {
    // One band per error kind. paintRowLabel computes the same band for its letters, so both must
    // change together.
    const int band = std::max(row.height / comm::kLineErrorKinds, 2);
    for (std::size_t kind = 0; kind < app::kTimelineErrorLooks.size(); ++kind) {
        const int top = row.y + int(kind) * band;
        eval::LaneScan scan(lanes, app::kTimelineErrorLooks[kind].lane, columns.from(0));
        SelectedPen pen(dc, app::kTimelineErrorLooks[kind].color, 3);
        for (int x = 0; x < columns.count(); ++x)
            if (scan.advanceTo(columns.to(x)) > 0)
                line(dc, row.x + x, top + 1, row.x + x, top + band - 2);
    }
}

void paintRowLabel(HDC dc, const Rect& row, TimelineRow which, const eval::TraceLanes& lanes) {
    RECT label{0, row.y, TimelineGrid::kLabelWidth - 4, row.y + row.height};
    // Only Dsr and Dcd can count as unreported; the other rows keep their own colour whatever the
    // lanes hold.
    const bool reported = (which != TimelineRow::Dsr && which != TimelineRow::Dcd) ||
                          lanes.everReported(app::rowLook(which).lane);
    ::SetTextColor(dc, colorOf(reported ? app::rowLook(which).color : app::kTimelineUnreported));
    std::wstring wide = widen(app::rowLook(which).label);
    if (!reported)
        wide += L" (–)";
    ::DrawTextW(dc, wide.c_str(), int(wide.size()), &label,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (which != TimelineRow::LineErrors)
        return;
    const int band = std::max(row.height / comm::kLineErrorKinds, 2);
    for (std::size_t kind = 0; kind < app::kTimelineErrorLooks.size(); ++kind) {
        RECT letter{label.right - 12, row.y + int(kind) * band, label.right,
                    row.y + int(kind + 1) * band};
        const std::wstring mark = widen(app::kTimelineErrorLooks[kind].letter);
        ::SetTextColor(dc, colorOf(app::kTimelineErrorLooks[kind].color));
        ::DrawTextW(dc, mark.c_str(), int(mark.size()), &letter,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

void paintAxis(HDC dc, const TimelineGrid& grid, const app::TimelineScene& scene) {
    const Rect plot = grid.plot();
    const std::int64_t step = app::timelineAxisStep(scene.view.span(), plot.width);
    // The first multiple of the step after the start: start 2300 and step 1000 give (2 + 1) * 1000
    // = 3000. A start of exactly 3000 gives 4000, so no mark falls on the left edge.
    const std::int64_t first = (scene.view.start() / step + 1) * step;
    for (std::int64_t t = first; t < scene.view.end(); t += step) {
        const int x = plot.x + int(scene.view.xOf(t, plot.width));
        {
            SelectedPen pen(dc, app::kTimelineGrid);
            line(dc, x, plot.y, x, bottomOf(plot));
        }
        text(dc, x + 2, bottomOf(plot) + 4,
             app::timeline_texts::timeOfDay(scene.anchor, t, app::timelineAxisDigits(step)),
             app::kTimelineAxisText);
    }
}

void paintCursors(HDC dc, const TimelineGrid& grid, const app::TimelineScene& scene) {
    const Rect plot = grid.plot();
    using Cursor = app::TimelineViewport::Cursor;
    for (auto [cursor, name, color] : {std::tuple{Cursor::A, "A", app::kTimelineCursorA},
                                       std::tuple{Cursor::B, "B", app::kTimelineCursorB}}) {
        const std::optional<std::int64_t> t = scene.view.cursor(cursor);
        if (!t || *t < scene.view.start() || *t > scene.view.end())
            continue;
        const int x = plot.x + int(scene.view.xOf(*t, plot.width));
        // GDI dashes a pen made this way only at width 1; a wider one comes out solid.
        SelectedPen pen(dc, color, 1, PS_DASH);
        line(dc, x, plot.y, x, bottomOf(plot));
        text(dc, x + 3, plot.y + 1, name, color);
    }
}

}  // namespace

HFONT timelineFont() {
    return fontFor({"Arial", 12});
}

void paintTimeline(HDC dc, Rect area, const app::TimelineScene& scene) {
    const TimelineGrid grid(area);
    RECT all{area.x, area.y, area.x + area.width, area.y + area.height};
    ::FillRect(dc, &all, brushOf(app::kTimelineBackground));
    // Selected before any row is painted, since paintByteRow measures characters with it to decide
    // whether they fit. The transparent mode set next keeps text and the gaps of dashed lines from
    // covering what lies beneath.
    HGDIOBJ oldFont = ::SelectObject(dc, timelineFont());
    ::SetBkMode(dc, TRANSPARENT);
    paintAxis(dc, grid, scene);
    const Columns columns(scene.view, grid.plot().width);
    for (int i = 0; i < app::kTimelineRows; ++i) {
        const auto row = TimelineRow(i);
        const Rect rect = grid.row(row);
        {
            SelectedPen pen(dc, app::kTimelineRowLine);
            line(dc, area.x, bottomOf(rect), area.x + area.width - 1, bottomOf(rect));
        }
        paintRowLabel(dc, rect, row, scene.lanes);
        const app::figures::Rgb color = app::rowLook(row).color;
        // Level and byte rows draw with this pen; paintErrorRow selects its own over it, one per
        // kind. The comparison below relies on the level rows coming first in TimelineRow, up to
        // Dcd.
        SelectedPen pen(dc, color);
        if (row <= TimelineRow::Dcd)
            paintLevelRow(dc, rect, app::rowLook(row).lane, scene.lanes, columns);
        else if (row == TimelineRow::LineErrors)
            paintErrorRow(dc, rect, scene.lanes, columns);
        else
            paintByteRow(dc, rect, app::rowLook(row).lane, scene.lanes, columns, color);
    }
    paintCursors(dc, grid, scene);
    ::SelectObject(dc, oldFont);
}

}  // namespace win32app
