/*
 * Draws one frame of the timeline into a given area: background, time axis, then each row with its
 * label, and the cursors on top. The row painters walk the plot one pixel column at a time, moving
 * LaneScans forward over the recorded lanes, so however many events of a lane share a column, they
 * get a single stroke. Strokes are collected first and drawn in one call. The painter's pen is
 * shared state: labels and error marks change it, so paintTimeline() sets it anew for each row.
 */
#include "timeline_painter.h"

#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QVector>
#include <array>

#include "timeline_texts.h"

namespace app {

namespace {

using eval::Lane;

constexpr int kCharGap = 2;

QColor qColor(figures::Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

const TimelineRowLook& look(TimelineRow row) {
    return rowLook(row);
}

// The time span of each pixel column, computed once per frame.
class Columns {
  public:
    Columns(const TimelineViewport& view, int width) : view_(view), width_(width) {}
    int count() const { return width_; }
    // to(x) equals from(x + 1), so neighbouring columns meet without gap or overlap and an event
    // is not counted twice.
    std::int64_t from(int x) const { return view_.timeAt(x, width_); }
    std::int64_t to(int x) const { return view_.timeAt(x + 1, width_); }
    double xOf(std::int64_t t) const { return view_.xOf(t, width_); }

  private:
    const TimelineViewport& view_;
    int width_;
};

QString characterText(std::uint8_t byte) {
    return QString::fromStdString(timelineCharacter(byte));
}

QString timeOfDay(const eval::ClockAnchor& anchor, std::int64_t timeNs, int fractionDigits) {
    return QString::fromStdString(timeline_texts::timeOfDay(anchor, timeNs, fractionDigits));
}

void paintLevelRow(QPainter& painter, QRect row, Lane lane, const eval::TraceLanes& lanes,
                   const Columns& columns) {
    // The levels lie a quarter of the height from the edges: a row at 0 with height 40 ends at 39
    // and has high at 10, low at 29.
    const int high = row.top() + row.height() / 4;
    const int low = row.bottom() - row.height() / 4;
    eval::LaneScan line(lanes, lane, columns.from(0));
    eval::LaneScan sessions(lanes, Lane::Sessions, columns.from(0));
    QVector<QLine> lines;
    // Read before the first advance, so the first run starts with the level that already holds at
    // the left edge; empty means there is no level to draw.
    std::optional<bool> runLevel = eval::TraceLanes::levelOf(line, sessions);
    int runStart = 0;
    // Ends the run at column x. A run without a level adds nothing and leaves a gap.
    auto flush = [&](int x) {
        if (runLevel)
            lines.append(QLine(row.left() + runStart, *runLevel ? high : low, row.left() + x,
                               *runLevel ? high : low));
    };
    for (int x = 0; x < columns.count(); ++x) {
        // Both scans must have reached the end of the column before levelOf() reads them together.
        sessions.advanceTo(columns.to(x));
        // One upright stroke stands for all changes in the column. A line that falls in column 40
        // gives high from 0 to 40, the stroke at 40, and low from there.
        if (line.advanceTo(columns.to(x)) > 0)
            lines.append(QLine(row.left() + x, high, row.left() + x, low));
        const std::optional<bool> level = eval::TraceLanes::levelOf(line, sessions);
        if (level != runLevel) {
            flush(x);
            runLevel = level;
            runStart = x;
        }
    }
    // The last run has no change to end it.
    flush(columns.count() - 1);
    painter.drawLines(lines);
}

void paintByteRow(QPainter& painter, QRect row, Lane lane, const eval::TraceLanes& lanes,
                  const Columns& columns) {
    const QFontMetrics metrics = painter.fontMetrics();
    const int tickTop = row.top() + row.height() / 5;
    const int tickBottom = row.bottom() - row.height() / 5;
    eval::LaneScan scan(lanes, lane, columns.from(0));
    QVector<QLine> ticks;
    for (int x = 0; x < columns.count(); ++x) {
        const std::size_t count = scan.advanceTo(columns.to(x));
        if (count == 0)
            continue;
        ticks.append(QLine(row.left() + x, tickTop, row.left() + x, tickBottom));
        if (count != 1)
            continue;
        // Zoomed in far enough that the character fits before the next byte: show it.
        const QString text = characterText(scan.lastPassed()->value);
        const std::optional<eval::Mark> next = scan.next();
        // Room runs to the next byte or, after the last one, to the plot's edge. With a byte in
        // column 50 and the next at 62.4 there are 12.4 pixels; a character 7 wide needs 7 + 2 * 2
        // = 11 and is drawn.
        const double room = next ? columns.xOf(next->timeNs) - x : columns.count() - x;
        if (room >= metrics.horizontalAdvance(text) + 2 * kCharGap)
            painter.drawText(row.left() + x + kCharGap, row.top() + metrics.ascent() + 1, text);
    }
    painter.drawLines(ticks);
}

void paintErrorRow(QPainter& painter, QRect row, const eval::TraceLanes& lanes,
                   const Columns& columns) {
    // paintRowLabel() uses the same formula for its letters; change both, or the letters no longer
    // stand beside their marks.
    const int band = std::max(row.height() / comm::kLineErrorKinds, 2);
    for (std::size_t kind = 0; kind < kTimelineErrorLooks.size(); ++kind) {
        const int top = row.top() + int(kind) * band;
        eval::LaneScan scan(lanes, kTimelineErrorLooks[kind].lane, columns.from(0));
        QVector<QLine> marks;
        for (int x = 0; x < columns.count(); ++x)
            if (scan.advanceTo(columns.to(x)) > 0)
                marks.append(QLine(row.left() + x, top + 1, row.left() + x, top + band - 2));
        painter.setPen(QPen(qColor(kTimelineErrorLooks[kind].color), 3));
        painter.drawLines(marks);
    }
}

void paintRowLabel(QPainter& painter, const TimelineLayout& layout, TimelineRow row,
                   const eval::TraceLanes& lanes) {
    const QRect rect = layout.row(row);
    const QRect label(0, rect.top(), TimelineLayout::kLabelWidth - 4, rect.height());
    // Only Dsr and Dcd can count as unreported; the other rows keep their own colour without
    // asking the lanes.
    const bool reported = row != TimelineRow::Dsr && row != TimelineRow::Dcd
                              ? true
                              : lanes.everReported(look(row).lane);
    painter.setPen(qColor(reported ? look(row).color : kTimelineUnreported));
    QString text = QString::fromUtf8(look(row).label);
    if (!reported)
        text += QStringLiteral(" (–)");
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (row != TimelineRow::LineErrors)
        return;
    const int band = std::max(rect.height() / comm::kLineErrorKinds, 2);
    for (std::size_t kind = 0; kind < kTimelineErrorLooks.size(); ++kind) {
        painter.setPen(qColor(kTimelineErrorLooks[kind].color));
        painter.drawText(QRect(label.right() - 12, rect.top() + int(kind) * band, 12, band),
                         Qt::AlignCenter, QString::fromUtf8(kTimelineErrorLooks[kind].letter));
    }
}

void paintAxis(QPainter& painter, const TimelineLayout& layout, const TimelineScene& scene) {
    const QRect plot = layout.plot();
    const std::int64_t step = timelineAxisStep(scene.view.span(), plot.width());
    // The first multiple of step after the start: 2500 with step 1000 gives (2 + 1) * 1000 = 3000.
    // A start right on 2000 also gives 3000, so no line falls on the left edge.
    const std::int64_t first = (scene.view.start() / step + 1) * step;
    for (std::int64_t t = first; t < scene.view.end(); t += step) {
        const int x = plot.left() + int(scene.view.xOf(t, plot.width()));
        painter.setPen(qColor(kTimelineGrid));
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(qColor(kTimelineAxisText));
        painter.drawText(x + 2, plot.bottom() + TimelineLayout::kAxisHeight - 6,
                         timeOfDay(scene.anchor, t, timelineAxisDigits(step)));
    }
}

void paintCursors(QPainter& painter, const TimelineLayout& layout, const TimelineScene& scene) {
    const QRect plot = layout.plot();
    for (auto [cursor, name, color] :
         {std::tuple{TimelineViewport::Cursor::A, "A", qColor(kTimelineCursorA)},
          std::tuple{TimelineViewport::Cursor::B, "B", qColor(kTimelineCursorB)}}) {
        const std::optional<std::int64_t> t = scene.view.cursor(cursor);
        if (!t || *t < scene.view.start() || *t > scene.view.end())
            continue;
        const int x = plot.left() + int(scene.view.xOf(*t, plot.width()));
        painter.setPen(QPen(color, 1, Qt::DashLine));
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.drawText(x + 3, plot.top() + 12, QString::fromLatin1(name));
    }
}

}  // namespace

figures::Rect toFigure(QRect rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QRect toQRect(figures::Rect rect) {
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

void paintTimeline(QPainter& painter, QRect area, const TimelineScene& scene) {
    const TimelineLayout layout(area);
    painter.fillRect(area, qColor(kTimelineBackground));
    paintAxis(painter, layout, scene);
    // Holds scene.view by reference, so it must not outlive the scene.
    const Columns columns(scene.view, layout.plot().width());
    for (int i = 0; i < kTimelineRows; ++i) {
        const auto row = TimelineRow(i);
        const QRect rect = layout.row(row);
        painter.setPen(qColor(kTimelineRowLine));
        painter.drawLine(area.left(), rect.bottom(), area.right(), rect.bottom());
        paintRowLabel(painter, layout, row, scene.lanes);
        // Set after the label, which changes the pen; the level and byte painters draw with this
        // one.
        painter.setPen(QPen(qColor(look(row).color), 1));
        // Relies on the enum order: every row up to Dcd is painted as a level row.
        if (row <= TimelineRow::Dcd)
            paintLevelRow(painter, rect, look(row).lane, scene.lanes, columns);
        else if (row == TimelineRow::LineErrors)
            paintErrorRow(painter, rect, scene.lanes, columns);
        else
            paintByteRow(painter, rect, look(row).lane, scene.lanes, columns);
    }
    paintCursors(painter, layout, scene);
}

}  // namespace app
