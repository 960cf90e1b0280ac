// What the link test needs of a serial line and of time, as small interfaces: the program and
// the window give them a comm::SerialPort and the steady clock; tests give them in-process
// lines and a clock they move by hand.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace eval {

using LinkClock = std::chrono::steady_clock;
using TimePoint = LinkClock::time_point;
using Milliseconds = std::chrono::milliseconds;
using Nanoseconds = std::chrono::nanoseconds;
/// Gives the current time; the engine asks it and never sleeps.
using NowFunction = std::function<TimePoint()>;

/// Milliseconds between two time points, with fractions.
inline double millisecondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class LinkLine {
  public:
    virtual ~LinkLine() = default;
    virtual void setRts(bool on) = 0;
    virtual bool cts() = 0;
    /// The other station's carrier (DCD) as the modem reports it; off where it is not reported.
    virtual bool carrier() = 0;
    /// How long one character takes on the serial line at its format. Bytes written cannot have
    /// left the PC sooner than this each, whatever the device says about its own queue.
    virtual Nanoseconds characterTime() = 0;
    /// Queues `bytes` for sending; returns at once.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    /// Whether bytes written are still on their way out of the PC.
    virtual bool outputPending() = 0;
    /// Takes up to `buffer.size()` received bytes; returns how many.
    virtual std::size_t read(std::span<std::uint8_t> buffer) = 0;
};

}  // namespace eval
