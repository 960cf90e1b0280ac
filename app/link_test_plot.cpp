/*
 * Draws two curves over a shared time axis, each scaled to its own top value. Samples collect in
 * series_, which also supplies the scale tops, the time span and the captions. addSample() and
 * clear() change the series and ask for a repaint; paintEvent() then redraws everything from it.
 */
#include "link_test_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace app {
namespace {

const QColor kPerColour(200, 30, 30);
const QColor kRoundTripColour(30, 90, 200);
constexpr int kMargin = 36;

}  // namespace

LinkTestPlot::LinkTestPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(360, 160);
    setAccessibleName(QString::fromUtf8(eval::kLinkPlotName));
}

void LinkTestPlot::addSample(double seconds, std::optional<double> perPercent,
                             std::optional<double> roundTripMs) {
    series_.add(seconds, perPercent, roundTripMs);
    update();
}

void LinkTestPlot::clear() {
    series_.clear();
    update();
}

// `value` picks one optional figure out of a sample, so the same code draws both curves.
template <typename Value>
void LinkTestPlot::drawSeries(QPainter& painter, const QRectF& area, Value value, double top,
                              const QColor& colour) const {
    const double span = series_.span();
    QPainterPath path;
    bool started = false;
    for (const auto& sample : series_.samples()) {
        const std::optional<double> y = value(sample);
        // A sample without this figure adds no point, and the line runs straight from the previous
        // point to the next.
        if (!y)
            continue;
        // At 360 by 160 pixels the area spans x 36 to 324 and y 16 to 140. With a top of 10, a
        // value of 5 halfway through the span lands at (180, 78); a value of 25 is cut to 10 and
        // lands on the upper edge.
        const QPointF point(area.left() + area.width() * sample.seconds / span,
                            area.bottom() - area.height() * std::min(*y, top) / top);
        // The first point has to move, or the path would start with a line from the widget's
        // corner.
        started ? path.lineTo(point) : path.moveTo(point);
        started = true;
    }
    painter.setPen(QPen(colour, 1.5));
    painter.drawPath(path);
}

void LinkTestPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QRectF area = QRectF(rect()).adjusted(kMargin, 16, -kMargin, -20);
    painter.setPen(palette().text().color());
    painter.drawRect(area);
    const double perTop = series_.perTop();
    const double roundTripTop = series_.roundTripTop();
    painter.setPen(kPerColour);
    painter.drawText(QPointF(2, 12), QString::fromStdString(series_.perCaption()));
    painter.setPen(kRoundTripColour);
    painter.drawText(QPointF(width() - 140, 12),
                     QString::fromStdString(series_.roundTripCaption()));
    // Without samples, the frame and the two scale captions still show; the time caption and the
    // curves are left out.
    if (series_.samples().empty())
        return;
    painter.setPen(palette().text().color());
    painter.drawText(QPointF(area.right() - 40, height() - 4),
                     QString::fromStdString(series_.timeCaption()));
    painter.setRenderHint(QPainter::Antialiasing);
    drawSeries(
        painter, area, [](const eval::LinkPlotSeries::Sample& s) { return s.per; }, perTop,
        kPerColour);
    drawSeries(
        painter, area, [](const eval::LinkPlotSeries::Sample& s) { return s.roundTrip; },
        roundTripTop, kRoundTripColour);
}

}  // namespace app
