// The simulator's log: line changes, connections and what happened to the bytes, stamped with
// the seconds since the simulator started. Bytes are merged into one line per burst, and the
// log stops with a note when it reaches its size limit, so a client that floods the modems with
// garbage cannot fill the disk. Without a stream nothing is formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scheduler.h"

namespace sim {

class EventLog {
  public:
    /// The most a log file may grow to, what it held before the simulator started included.
    static constexpr std::uint64_t kFileLimit = 64ull * 1024 * 1024;
    /// Bytes of one kind further apart than this belong to different bursts.
    static constexpr auto kBurstGap = std::chrono::milliseconds(50);
    /// A burst that goes on longer is written as one line for each such span.
    static constexpr auto kLongestLine = std::chrono::seconds(1);
    /// How long a written line may wait in the stream's buffer, and a finished burst to be
    /// written.
    static constexpr auto kWriteDelay = std::chrono::milliseconds(200);
    /// Bytes of a burst shown in its line; the count covers all of them.
    static constexpr std::size_t kShownBytes = 16;

    /// Logs to `out` if given, adding at most `room` bytes to it; times count from the
    /// scheduler's present, which also runs the timer that writes finished bursts.
    EventLog(Scheduler& clock, std::ostream* out, std::uint64_t room = kFileLimit);
    /// Writes the bursts still open and flushes.
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    bool enabled() const { return out_ != nullptr; }
    /// One line "<seconds.milliseconds> <port> <text>". The port's bursts in progress are
    /// written before it.
    void write(char port, std::string_view text);
    /// Adds a byte to the burst of its port and kind `what`, written as one line
    /// "<time of its first byte> <port> <what> <count> bytes <hex of the first ones> |<text>|".
    void writeByte(char port, std::string_view what, std::uint8_t byte);

  private:
    struct Burst {
        char port;
        std::string what;
        Time first;
        Time last;
        std::uint64_t count;
        std::string shown;
    };

    Burst* openBurst(char port, std::string_view what, Time now);
    void endBursts(char port);
    void endBurst(std::size_t index);
    void emit(Time at, char port, std::string_view text);
    void stop(Time at);
    void scheduleWrite();
    void onWriteTimer();

    Scheduler& clock_;
    Time origin_;
    std::ostream* out_;
    std::uint64_t room_;
    bool stopped_ = false;
    std::vector<Burst> bursts_;
    TimerId writeTimer_ = 0;
};

}  // namespace sim
