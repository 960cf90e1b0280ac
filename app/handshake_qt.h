// The handshake's timers in the Qt front end: Qt timers that fire on the main thread.
#pragma once

#include "handshake.h"

class QTimer;

namespace app {

/// Drives a QTimer the owner has connected to the handshake; the timer stays the owner's.
class QtHandshakeTimer : public HandshakeTimer {
  public:
    explicit QtHandshakeTimer(QTimer* timer) : timer_(timer) {}
    void restart(std::chrono::milliseconds interval) override;
    void stop() override;
    bool isActive() const override;

  private:
    QTimer* timer_;
};

}  // namespace app
