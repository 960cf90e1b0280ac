/*
 * One filter object serves several widgets: it swallows the left double-click it acts on and hands
 * other events to QObject.
 */
#include "double_click_filter.h"

#include <QMouseEvent>
#include <QWidget>

namespace app {

DoubleClickFilter::DoubleClickFilter(std::function<void()> action, QObject* parent)
    : QObject(parent), action_(std::move(action)) {}

void DoubleClickFilter::watch(QWidget* widget) {
    widget->installEventFilter(this);
}

bool DoubleClickFilter::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first, because only then is the cast to QMouseEvent valid.
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        action_();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace app
