// The simulator's log: line changes, connections and every byte, one line each, stamped with
// the milliseconds since the simulator started. Without a stream nothing is formatted.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "sim/scheduler.h"

namespace sim {

class EventLog {
  public:
    /// Logs to `out` if given; times count from the scheduler's present.
    EventLog(const Scheduler& clock, std::ostream* out);

    bool enabled() const { return out_ != nullptr; }
    /// One line "<seconds.milliseconds> <port> <text>".
    void write(char port, std::string_view text);
    /// One line about a byte: what happened to it, its value in hex and, if printable, as text.
    void writeByte(char port, std::string_view what, std::uint8_t byte);

  private:
    const Scheduler& clock_;
    Time origin_;
    std::ostream* out_;
};

}  // namespace sim
