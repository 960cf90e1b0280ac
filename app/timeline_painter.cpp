#include "timeline_painter.h"

#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QVector>
#include <array>
#include <cmath>
#include <ctime>

#include "cp1252.h"
#include "eval/trace_names.h"

namespace app {

namespace {

using eval::Lane;

constexpr int kCharGap = 2;
constexpr int kHoverPixels = 3;

struct RowLook {
    const char* label;
    Lane lane;
    QColor color;
};

const std::array<RowLook, kTimelineRows> kRows = {{
    {"RTS (Ausgang)", Lane::Rts, QColor(0, 0, 160)},
    {"CTS (Eingang)", Lane::Cts, QColor(0, 120, 0)},
    {"DSR", Lane::Dsr, QColor(90, 90, 90)},
    {"DCD", Lane::Dcd, QColor(90, 90, 90)},
    {"gesendet", Lane::Sent, QColor(0, 0, 160)},
    {"empfangen", Lane::Received, QColor(0, 120, 0)},
    {"Leitungsfehler", Lane::Framing, QColor(200, 0, 0)},
    {"nicht gesendet", Lane::NotSent, QColor(200, 0, 0)},
}};

// Each kind of line error has its own band, colour and letter in the error row.
struct ErrorLook {
    Lane lane;
    QColor color;
    const char* letter;
};
const std::array<ErrorLook, comm::kLineErrorKinds> kErrors = {{
    {Lane::Framing, QColor(200, 0, 0), "R"},
    {Lane::Parity, QColor(230, 120, 0), "P"},
    {Lane::Overrun, QColor(150, 0, 150), "Ü"},
    {Lane::Break, QColor(0, 0, 0), "B"},
}};

const RowLook& look(TimelineRow row) {
    return kRows[std::size_t(row)];
}

// The time span of each pixel column, computed once per frame.
class Columns {
  public:
    Columns(const TimelineViewport& view, int width) : view_(view), width_(width) {}
    int count() const { return width_; }
    std::int64_t from(int x) const { return view_.timeAt(x, width_); }
    std::int64_t to(int x) const { return view_.timeAt(x + 1, width_); }
    double xOf(std::int64_t t) const { return view_.xOf(t, width_); }

  private:
    const TimelineViewport& view_;
    int width_;
};

QString characterText(std::uint8_t byte) {
    if (byte < 0x20)
        return QString(QChar(char16_t(0x2400 + byte)));  // control pictures: ␍ ␊ ...
    if (byte == 0x7F)
        return QString(QChar(char16_t(0x2421)));
    return QString(QChar(char16_t(cp1252::toUnicode(byte))));
}

void paintLevelRow(QPainter& painter, QRect row, Lane lane, const eval::TraceLanes& lanes,
                   const Columns& columns) {
    const int high = row.top() + row.height() / 4;
    const int low = row.bottom() - row.height() / 4;
    eval::LaneScan line(lanes, lane, columns.from(0));
    eval::LaneScan sessions(lanes, Lane::Sessions, columns.from(0));
    QVector<QLine> lines;
    std::optional<bool> runLevel = eval::TraceLanes::levelOf(line, sessions);
    int runStart = 0;
    auto flush = [&](int x) {
        if (runLevel)
            lines.append(QLine(row.left() + runStart, *runLevel ? high : low, row.left() + x,
                               *runLevel ? high : low));
    };
    for (int x = 0; x < columns.count(); ++x) {
        sessions.advanceTo(columns.to(x));
        if (line.advanceTo(columns.to(x)) > 0)
            lines.append(QLine(row.left() + x, high, row.left() + x, low));
        const std::optional<bool> level = eval::TraceLanes::levelOf(line, sessions);
        if (level != runLevel) {
            flush(x);
            runLevel = level;
            runStart = x;
        }
    }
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
        const double room = next ? columns.xOf(next->timeNs) - x : columns.count() - x;
        if (room >= metrics.horizontalAdvance(text) + 2 * kCharGap)
            painter.drawText(row.left() + x + kCharGap, row.top() + metrics.ascent() + 1, text);
    }
    painter.drawLines(ticks);
}

void paintErrorRow(QPainter& painter, QRect row, const eval::TraceLanes& lanes,
                   const Columns& columns) {
    const int band = std::max(row.height() / comm::kLineErrorKinds, 2);
    for (std::size_t kind = 0; kind < kErrors.size(); ++kind) {
        const int top = row.top() + int(kind) * band;
        eval::LaneScan scan(lanes, kErrors[kind].lane, columns.from(0));
        QVector<QLine> marks;
        for (int x = 0; x < columns.count(); ++x)
            if (scan.advanceTo(columns.to(x)) > 0)
                marks.append(QLine(row.left() + x, top + 1, row.left() + x, top + band - 2));
        painter.setPen(QPen(kErrors[kind].color, 3));
        painter.drawLines(marks);
    }
}

void paintRowLabel(QPainter& painter, const TimelineLayout& layout, TimelineRow row,
                   const eval::TraceLanes& lanes) {
    const QRect rect = layout.row(row);
    const QRect label(0, rect.top(), TimelineLayout::kLabelWidth - 4, rect.height());
    const bool reported = row != TimelineRow::Dsr && row != TimelineRow::Dcd
                              ? true
                              : lanes.everReported(look(row).lane);
    painter.setPen(reported ? look(row).color : QColor(160, 160, 160));
    QString text = QString::fromUtf8(look(row).label);
    if (!reported)
        text += QStringLiteral(" (–)");
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (row != TimelineRow::LineErrors)
        return;
    const int band = std::max(rect.height() / comm::kLineErrorKinds, 2);
    for (std::size_t kind = 0; kind < kErrors.size(); ++kind) {
        painter.setPen(kErrors[kind].color);
        painter.drawText(QRect(label.right() - 12, rect.top() + int(kind) * band, 12, band),
                         Qt::AlignCenter, QString::fromUtf8(kErrors[kind].letter));
    }
}

// Steps of 1, 2 and 5 times a power of ten, about 120 pixels apart.
std::int64_t axisStep(std::int64_t span, int width) {
    const double wanted = double(span) * 120.0 / std::max(width, 1);
    double step = std::pow(10.0, std::floor(std::log10(std::max(wanted, 1.0))));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (step * factor >= wanted)
            return std::int64_t(step * factor);
    return std::int64_t(step * 10);
}

int digitsFor(std::int64_t step) {
    return step >= 1'000'000'000 ? 0 : step >= 1'000'000 ? 3 : 6;
}

void paintAxis(QPainter& painter, const TimelineLayout& layout, const TimelineScene& scene) {
    const QRect plot = layout.plot();
    const std::int64_t step = axisStep(scene.view.span(), plot.width());
    const std::int64_t first = (scene.view.start() / step + 1) * step;
    painter.setPen(QColor(110, 110, 110));
    for (std::int64_t t = first; t < scene.view.end(); t += step) {
        const int x = plot.left() + int(scene.view.xOf(t, plot.width()));
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(QColor(80, 80, 80));
        painter.drawText(x + 2, plot.bottom() + TimelineLayout::kAxisHeight - 6,
                         timeOfDay(scene.anchor, t, digitsFor(step)));
    }
}

void paintCursors(QPainter& painter, const TimelineLayout& layout, const TimelineScene& scene) {
    const QRect plot = layout.plot();
    for (auto [cursor, name, color] :
         {std::tuple{TimelineViewport::Cursor::A, "A", QColor(0, 90, 255)},
          std::tuple{TimelineViewport::Cursor::B, "B", QColor(0, 160, 60)}}) {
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

QRect TimelineLayout::plot() const {
    return QRect(area_.left() + kLabelWidth, area_.top(), std::max(area_.width() - kLabelWidth, 1),
                 std::max(area_.height() - kAxisHeight, kTimelineRows));
}

QRect TimelineLayout::row(TimelineRow row) const {
    const QRect p = plot();
    const int top = p.top() + p.height() * int(row) / kTimelineRows;
    const int bottom = p.top() + p.height() * (int(row) + 1) / kTimelineRows;
    return QRect(p.left(), top, p.width(), bottom - top);
}

std::optional<TimelineRow> TimelineLayout::rowAt(int y) const {
    for (int i = 0; i < kTimelineRows; ++i)
        if (row(TimelineRow(i)).contains(row(TimelineRow(i)).left(), y))
            return TimelineRow(i);
    return std::nullopt;
}

void paintTimeline(QPainter& painter, QRect area, const TimelineScene& scene) {
    const TimelineLayout layout(area);
    painter.fillRect(area, Qt::white);
    paintAxis(painter, layout, scene);
    const Columns columns(scene.view, layout.plot().width());
    for (int i = 0; i < kTimelineRows; ++i) {
        const auto row = TimelineRow(i);
        const QRect rect = layout.row(row);
        painter.setPen(QColor(235, 235, 235));
        painter.drawLine(area.left(), rect.bottom(), area.right(), rect.bottom());
        paintRowLabel(painter, layout, row, scene.lanes);
        painter.setPen(QPen(look(row).color, 1));
        if (row <= TimelineRow::Dcd)
            paintLevelRow(painter, rect, look(row).lane, scene.lanes, columns);
        else if (row == TimelineRow::LineErrors)
            paintErrorRow(painter, rect, scene.lanes, columns);
        else
            paintByteRow(painter, rect, look(row).lane, scene.lanes, columns);
    }
    paintCursors(painter, layout, scene);
}

QString timeOfDay(const eval::ClockAnchor& anchor, std::int64_t timeNs, int fractionDigits) {
    const auto wall = anchor.wallTimeOf(timeNs).time_since_epoch();
    const std::int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(wall).count();
    const std::time_t seconds = std::time_t(micros / 1'000'000);
    std::tm local{};
    localtime_r(&seconds, &local);
    QString text = QString::asprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    const std::int64_t fraction = micros % 1'000'000;
    if (fractionDigits == 3)
        text += QString::asprintf(".%03d", int(fraction / 1000));
    else if (fractionDigits == 6)
        text += QString::asprintf(".%06d", int(fraction));
    return text;
}

QString durationText(std::int64_t ns) {
    return QString::number(double(ns) / 1e6, 'f', 3).replace(QLatin1Char('.'), QLatin1Char(',')) +
           QStringLiteral(" ms");
}

QString describeNear(const TimelineScene& scene, QRect area, TimelineRow row, int x) {
    const QRect plot = TimelineLayout(area).plot();
    const std::int64_t from = scene.view.timeAt(x - plot.left() - kHoverPixels, plot.width());
    const std::int64_t to = scene.view.timeAt(x - plot.left() + kHoverPixels + 1, plot.width());
    std::vector<Lane> lanes = {look(row).lane};
    if (row == TimelineRow::LineErrors)
        lanes = {Lane::Framing, Lane::Parity, Lane::Overrun, Lane::Break};
    for (Lane lane : lanes) {
        const std::optional<eval::Mark> mark = scene.lanes.firstFrom(lane, from);
        if (!mark || mark->timeNs >= to)
            continue;
        QString what = QString::fromUtf8(look(row).label);
        if (row == TimelineRow::LineErrors)
            what = QString::fromUtf8(
                eval::lineErrorName(comm::LineErrorKind(int(lane) - int(Lane::Framing))));
        else if (row >= TimelineRow::Sent)
            what += QStringLiteral(" 0x%1 „%2“")
                        .arg(mark->value, 2, 16, QLatin1Char('0'))
                        .arg(characterText(mark->value));
        else
            what += mark->value ? QStringLiteral(" ein") : QStringLiteral(" aus");
        return what + QStringLiteral(" um ") + timeOfDay(scene.anchor, mark->timeNs, 6);
    }
    return {};
}

}  // namespace app
