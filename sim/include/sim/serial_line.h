// One direction of the serial cable between a PC and its modem. A UART shifts characters out one
// after another: each arrives at the far end when its last bit has, one character time (start,
// data, parity and stop bits at the line's rate) after the one before it, or after it was sent
// when the line was idle. Characters arrive in the order they were sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>

#include "sim/line_format.h"
#include "sim/scheduler.h"

namespace sim {

/// Nanoseconds one character of `format` takes on the line (fractions kept: 9600 8N1 is
/// 1,041,666.7 ns).
double characterNanoseconds(const LineFormat& format);

class SerialLine {
  public:
    /// `arrived` gets each character when its last bit has arrived; `idle` runs when the last
    /// character sent has arrived. Either may send or clear.
    SerialLine(Scheduler& scheduler, std::function<void(std::uint8_t)> arrived,
               std::function<void()> idle = {});
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    /// Sends `characters` back to back after those still on their way, each taking
    /// `nanosecondsEach` (0: they arrive on the scheduler's next turn).
    void send(std::span<const std::uint8_t> characters, double nanosecondsEach);
    /// Characters sent that have not arrived yet.
    std::size_t inFlight() const { return characters_.size(); }
    bool idle() const { return characters_.empty(); }
    /// Forgets the characters on their way.
    void clear();

  private:
    /// When the n-th character of the current run arrives (n counts from 1).
    Time arrivalOf(std::uint64_t n) const;
    void arm();
    void onTimer();

    Scheduler& scheduler_;
    const std::function<void(std::uint8_t)> arrived_;
    const std::function<void()> idle_;
    std::deque<std::uint8_t> characters_;
    // The current run: characters sent back to back from runStart_, nanosecondsEach_ apart. Its
    // times are computed from the start rather than added up, so no rounding accumulates.
    Time runStart_{};
    std::uint64_t runArrived_ = 0;
    double nanosecondsEach_ = 0;
    TimerId timer_ = 0;
};

}  // namespace sim
