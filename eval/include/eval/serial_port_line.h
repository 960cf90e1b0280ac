// The link test's line on a comm::SerialPort. The port must be open; its events are the
// owner's to route: onRxChar to the engine's bytesArrived(), onCts, onRlsd and onTxEmpty to
// poll(), and onTxEmpty also to drained() here.
#pragma once

#include "comm/serial_port.h"
#include "eval/link_line.h"

namespace eval {

class SerialPortLine : public LinkLine {
  public:
    explicit SerialPortLine(comm::SerialPort& port) : port_(port) {}

    void setRts(bool on) override { port_.setRtsLine(on); }
    bool cts() override { return port_.readModemLine(comm::ModemLine::Cts); }
    bool carrier() override { return port_.readModemLine(comm::ModemLine::Rlsd); }
    /// From the port's rate and character format.
    Nanoseconds characterTime() override;
    void write(std::span<const std::uint8_t> bytes) override;
    /// Until the port has reported its transmit queue empty and the device holds no output.
    bool outputPending() override;
    std::size_t read(std::span<std::uint8_t> buffer) override;

    /// The port reported its transmit queue empty.
    void drained() { queued_ = false; }

  private:
    comm::SerialPort& port_;
    bool queued_ = false;
};

}  // namespace eval
