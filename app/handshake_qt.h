// The handshake's port, timers and clock in the tool: the serial port component, Qt timers
// that fire on the main thread and the steady clock.
#pragma once

#include "comm/serial_port.h"
#include "handshake.h"

class QTimer;

namespace app {

class SerialPortHandshakeLine : public HandshakeLine {
  public:
    explicit SerialPortHandshakeLine(comm::SerialPort& port) : port_(port) {}
    void setRts(bool on) override { port_.setRtsLine(on); }
    bool ctsOn() override;
    void writeByte(std::uint8_t byte) override { port_.writeByte(byte); }

  private:
    comm::SerialPort& port_;
};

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

class SteadyHandshakeClock : public HandshakeClock {
  public:
    HandshakeTime now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace app
