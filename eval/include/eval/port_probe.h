// Step-by-step line and byte probes on an open comm::SerialPort, for the measurements that do
// not follow the link test's frames (the loopback floor, the modem profile). Each wait pumps the
// main thread until the port's own event reports what was waited for, and takes the time when
// that report reached this thread: what the tool itself gets to see.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "eval/link_line.h"

namespace eval {

/// The device went away, the port failed, or the user asked to stop.
class ProbeAborted : public std::runtime_error {
  public:
    ProbeAborted(std::string reason, bool interrupted)
        : std::runtime_error(std::move(reason)), interrupted_(interrupted) {}
    bool interrupted() const { return interrupted_; }

  private:
    bool interrupted_;
};

class PortProbe {
  public:
    /// Returns a reason (non-empty) when the user asked to stop.
    using StopCheck = std::function<std::string()>;

    /// Installs its handlers on `port` (CTS, RLSD, RxChar, device lost); the port must be set
    /// to report those events and be open.
    PortProbe(comm::SerialPort& port, comm::PumpedMainThread& mainThread, StopCheck stopCheck);

    void setRts(bool on);
    bool cts();
    bool carrier();
    void write(std::span<const std::uint8_t> bytes);
    /// Nanoseconds one character takes on the line at the port's format.
    Nanoseconds characterTime();

    /// Until CTS reads `on`; the time its report came, nothing after `timeout`.
    std::optional<TimePoint> waitForCts(bool on, Milliseconds timeout);
    /// Until the port reports a CTS change after which CTS reads `on`; the time that report
    /// was delivered, nothing after `timeout`. Unlike waitForCts it never answers from the
    /// level alone, so the time includes what every CTS report takes to reach the tool (the
    /// driver's wake-up, the port's hand-off): the path a key-up measurement goes.
    std::optional<TimePoint> waitForCtsReport(bool on, Milliseconds timeout);
    /// Until DCD reads `on`; the time its report came, nothing after `timeout`.
    std::optional<TimePoint> waitForCarrier(bool on, Milliseconds timeout);
    /// Collects received bytes until `count` have come or `timeout` passed; gives them with
    /// the times their reports came (one per byte).
    std::vector<std::uint8_t> readBytes(std::size_t count, Milliseconds timeout,
                                        std::vector<TimePoint>* arrivals = nullptr);
    /// Drops what has been received so far.
    void discardInput();
    /// Lets `duration` pass while still watching the port (device lost, stop request).
    void idle(Milliseconds duration);
    /// Whether the port has reported DCD on since the last forgetCarrier().
    bool carrierSeen() const { return carrierSeen_; }
    /// When the port last reported DCD going off.
    std::optional<TimePoint> carrierOffAt() const { return carrierOffAt_; }
    void forgetCarrier();

  private:
    /// Pumps until `done` or the timeout; throws ProbeAborted on a lost device or a stop.
    bool pumpUntil(const std::function<bool()>& done, Milliseconds timeout);
    void takeBytes();

    comm::SerialPort& port_;
    comm::PumpedMainThread& mainThread_;
    StopCheck stopCheck_;
    bool deviceLost_ = false;
    std::uint64_t ctsReports_ = 0;
    std::vector<std::uint8_t> received_;
    std::vector<TimePoint> arrivals_;
    bool carrierSeen_ = false;
    bool carrierOn_ = false;
    std::optional<TimePoint> carrierOffAt_;
};

}  // namespace eval
