#include "timeline_canvas.h"

#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace app {

namespace {
constexpr double kZoomPerNotch = 0.8;  // one wheel notch in shows 80 % of the span
constexpr int kDragThreshold = 3;
constexpr int kWheelNotch = 120;
}  // namespace

TimelineCanvas::TimelineCanvas(const eval::TraceLanes& lanes, TimelineViewport& view,
                               const eval::ClockAnchor& anchor, QWidget* parent)
    : QWidget(parent), lanes_(lanes), view_(view), anchor_(anchor) {
    setObjectName(QStringLiteral("Zeitachse"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(640, 240);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TimelineCanvas::plotWidth() const {
    return TimelineLayout(rect()).plot().width();
}

std::int64_t TimelineCanvas::timeAt(int x) const {
    return view_.timeAt(x - TimelineLayout(rect()).plot().left(), plotWidth());
}

QImage TimelineCanvas::render() const {
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(font());
    paintTimeline(painter, image.rect(), scene());
    return image;
}

void TimelineCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTimeline(painter, rect(), scene());
}

void TimelineCanvas::changed() {
    update();
    emit viewChanged();
}

void TimelineCanvas::zoomAround(double factor, std::int64_t anchorNs) {
    view_.zoom(factor, anchorNs);
    changed();
}

void TimelineCanvas::wheelEvent(QWheelEvent* event) {
    const double notches = double(event->angleDelta().y()) / kWheelNotch;
    if (notches != 0)
        zoomAround(std::pow(kZoomPerNotch, notches), timeAt(int(event->position().x())));
    event->accept();
}

void TimelineCanvas::mousePressEvent(QMouseEvent* event) {
    pressedAt_ = event->position().toPoint();
    lastDragX_ = pressedAt_->x();
    dragged_ = false;
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton))
        return;
    const int x = int(event->position().x());
    if (!dragged_ && std::abs(x - pressedAt_->x()) < kDragThreshold)
        return;
    dragged_ = true;
    view_.pan(timeAt(lastDragX_) - timeAt(x));
    lastDragX_ = x;
    changed();
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedAt_ && !dragged_) {
        const bool secondCursor =
            event->button() == Qt::RightButton || (event->modifiers() & Qt::ShiftModifier);
        view_.setCursor(secondCursor ? TimelineViewport::Cursor::B : TimelineViewport::Cursor::A,
                        timeAt(pressedAt_->x()));
        changed();
    }
    pressedAt_.reset();
}

void TimelineCanvas::keyPressEvent(QKeyEvent* event) {
    const std::int64_t centre = timeAt(TimelineLayout(rect()).plot().center().x());
    switch (event->key()) {
        case Qt::Key_Plus:
            zoomAround(kZoomPerNotch, centre);
            break;
        case Qt::Key_Minus:
            zoomAround(1 / kZoomPerNotch, centre);
            break;
        case Qt::Key_Left:
            view_.pan(-view_.span() / 10);
            changed();
            break;
        case Qt::Key_Right:
            view_.pan(view_.span() / 10);
            changed();
            break;
        case Qt::Key_Space:
            view_.setLive(!view_.isLive());
            changed();
            break;
        case Qt::Key_Home:
            view_.setLive(true);
            changed();
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

bool TimelineCanvas::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const std::optional<TimelineRow> row = TimelineLayout(rect()).rowAt(help->pos().y());
    const QString text = row ? describeNear(scene(), rect(), *row, help->pos().x()) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, this);
    return true;
}

}  // namespace app
