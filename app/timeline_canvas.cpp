/*
 * Turns Qt's paint, mouse, wheel and key events into calls on a TimelineController and draws the
 * controller's scene. Positions go on in widget pixels, and the plot rectangle is worked out
 * afresh from the current size whenever it is needed, so nothing has to be kept in step on a
 * resize. The controller is held by reference and must outlive the canvas.
 */
#include "timeline_canvas.h"

#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <optional>

namespace app {

namespace {

// angleDelta() counts eighths of a degree; a common wheel turns 15 degrees a notch, 15 * 8 = 120.
// Finer devices give fractions, hence the division in double.
constexpr int kWheelNotch = 120;

std::optional<TimelineKey> keyOf(int key) {
    switch (key) {
        case Qt::Key_Plus:
            return TimelineKey::ZoomIn;
        case Qt::Key_Minus:
            return TimelineKey::ZoomOut;
        case Qt::Key_Left:
            return TimelineKey::Left;
        case Qt::Key_Right:
            return TimelineKey::Right;
        case Qt::Key_Space:
            return TimelineKey::PauseResume;
        case Qt::Key_Home:
            return TimelineKey::Live;
        default:
            return std::nullopt;
    }
}

}  // namespace

TimelineCanvas::TimelineCanvas(TimelineController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("Zeitachse"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(640, 240);
    // Qt may skip clearing the background because paintTimeline() fills the whole area first;
    // render() relies on the same for its uninitialised image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

figures::Rect TimelineCanvas::plot() const {
    return TimelineGrid(toFigure(rect())).plot();
}

std::int64_t TimelineCanvas::timeAt(int x) const {
    return controller_.timeAt(x, plot());
}

QImage TimelineCanvas::render() const {
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(font());
    paintTimeline(painter, image.rect(), controller_.scene());
    return image;
}

void TimelineCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTimeline(painter, rect(), controller_.scene());
}

void TimelineCanvas::wheelEvent(QWheelEvent* event) {
    controller_.wheel(double(event->angleDelta().y()) / kWheelNotch, int(event->position().x()),
                      plot());
    event->accept();
}

void TimelineCanvas::mousePressEvent(QMouseEvent* event) {
    controller_.press(int(event->position().x()));
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking also delivers moves with no button held; only the left button pans.
    if (event->buttons() & Qt::LeftButton)
        controller_.drag(int(event->position().x()), plot());
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event) {
    controller_.release(
        event->button() == Qt::RightButton || (event->modifiers() & Qt::ShiftModifier), plot());
}

void TimelineCanvas::keyPressEvent(QKeyEvent* event) {
    // Unmapped keys go on to QWidget, so that parents still get them.
    if (const std::optional<TimelineKey> key = keyOf(event->key()))
        controller_.key(*key, plot());
    else
        QWidget::keyPressEvent(event);
}

bool TimelineCanvas::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const std::optional<TimelineRow> row = TimelineGrid(toFigure(rect())).rowAt(help->pos().y());
    const QString text = row ? QString::fromStdString(describeNear(
                                   controller_.scene(), toFigure(rect()), *row, help->pos().x()))
                             : QString();
    // An empty text takes down a tip left from an earlier spot.
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, this);
    return true;
}

}  // namespace app
