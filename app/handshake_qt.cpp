#include "handshake_qt.h"

#include <QTimer>

namespace app {

void QtHandshakeTimer::restart(std::chrono::milliseconds interval) {
    // QTimer::start stops a running timer first, so the full interval begins anew.
    timer_->start(interval);
}

void QtHandshakeTimer::stop() {
    timer_->stop();
}

bool QtHandshakeTimer::isActive() const {
    return timer_->isActive();
}

}  // namespace app
