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
    /// Queues `bytes` for sending; returns at once.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    /// Whether bytes written are still on their way out of the PC.
    virtual bool outputPending() = 0;
    /// Takes up to `buffer.size()` received bytes; returns how many.
    virtual std::size_t read(std::span<std::uint8_t> buffer) = 0;
};

}  // namespace eval
