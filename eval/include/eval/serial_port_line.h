// The link test's line on a comm::SerialPort. The port must be open; its events are the
// owner's to route: onRxChar to the engine's bytesArrived(), onCts, onRlsd and onTxEmpty to
// poll(), and onTxEmpty also to drained() here. routeEventsTo() does just that for an owner
// with nothing else to do on those events.
#pragma once

#include "comm/serial_port.h"
#include "eval/link_line.h"
#include "eval/link_test_engine.h"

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

    /// Sets the port's receive, CTS, carrier and transmit-empty handlers to drive `engine`,
    /// which must outlive them: stopRouting() before the engine goes, or close the port.
    void routeEventsTo(LinkTestEngine& engine);
    /// Leaves those four handlers doing nothing.
    void stopRouting();

  private:
    comm::SerialPort& port_;
    bool queued_ = false;
};

}  // namespace eval
