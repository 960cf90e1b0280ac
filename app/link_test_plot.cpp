#include "link_test_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace app {
namespace {

const QColor kPerColour(200, 30, 30);
const QColor kRoundTripColour(30, 90, 200);
constexpr int kMargin = 36;

// The scale's top: the largest value rounded up, never below `floor`.
double scaleTop(double largest, double floor) {
    return std::max(floor, largest * 1.1);
}

}  // namespace

LinkTestPlot::LinkTestPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(360, 160);
    setAccessibleName(QStringLiteral("Verlauf von PER und Umlaufzeit"));
}

// A sample that repeats the last two only moves the last one on in time: the lines look the
// same, and a test where nothing changes for hours keeps two samples, not one a refresh.
void LinkTestPlot::addSample(double seconds, std::optional<double> perPercent,
                             std::optional<double> roundTripMs) {
    const Sample sample{seconds, perPercent, roundTripMs};
    const auto same = [&](const Sample& other) {
        return other.per == sample.per && other.roundTrip == sample.roundTrip;
    };
    const std::size_t count = samples_.size();
    if (count >= 2 && same(samples_[count - 1]) && same(samples_[count - 2]))
        samples_.back().seconds = seconds;
    else
        samples_.push_back(sample);
    update();
}

void LinkTestPlot::clear() {
    samples_.clear();
    update();
}

template <typename Value>
void LinkTestPlot::drawSeries(QPainter& painter, const QRectF& area, Value value, double top,
                              const QColor& colour) const {
    const double span = std::max(1.0, samples_.back().seconds);
    QPainterPath path;
    bool started = false;
    for (const Sample& sample : samples_) {
        const std::optional<double> y = value(sample);
        if (!y)
            continue;
        const QPointF point(area.left() + area.width() * sample.seconds / span,
                            area.bottom() - area.height() * std::min(*y, top) / top);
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
    double perTop = 0, roundTripTop = 0;
    for (const Sample& sample : samples_) {
        perTop = std::max(perTop, sample.per.value_or(0));
        roundTripTop = std::max(roundTripTop, sample.roundTrip.value_or(0));
    }
    perTop = scaleTop(perTop, 10.0);
    roundTripTop = scaleTop(roundTripTop, 100.0);
    painter.setPen(kPerColour);
    painter.drawText(QPointF(2, 12), QStringLiteral("PER %1 %").arg(perTop, 0, 'f', 0));
    painter.setPen(kRoundTripColour);
    painter.drawText(QPointF(width() - 140, 12),
                     QStringLiteral("Umlaufzeit %1 ms").arg(roundTripTop, 0, 'f', 0));
    if (samples_.empty())
        return;
    painter.setPen(palette().text().color());
    painter.drawText(QPointF(area.right() - 40, height() - 4),
                     QStringLiteral("%1 s").arg(samples_.back().seconds, 0, 'f', 0));
    painter.setRenderHint(QPainter::Antialiasing);
    drawSeries(
        painter, area, [](const Sample& s) { return s.per; }, perTop, kPerColour);
    drawSeries(
        painter, area, [](const Sample& s) { return s.roundTrip; }, roundTripTop, kRoundTripColour);
}

}  // namespace app
