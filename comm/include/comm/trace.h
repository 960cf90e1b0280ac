// An optional, timestamped record of what a port observes on its lines, taken where it is
// observed: line changes and received bytes when the event monitor (or the network backend)
// sees them, RTS and DTR as the device call is made, sent bytes when the device has accepted
// them. The port writes into a sink the application gives it; without a sink it records nothing
// and allocates nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace comm {

/// Times are nanoseconds of the steady clock, the clock every part of the tool stamps with.
using TraceClock = std::chrono::steady_clock;

inline std::int64_t traceNow() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               TraceClock::now().time_since_epoch())
        .count();
}

enum class TraceKind : std::uint8_t {
    Opened,        // the port was opened; value 0
    Closed,        // the port was closed; value 0
    Rts,           // output line; value 1 = on
    Dtr,           // output line; value 1 = on
    Cts,           // input line; value 1 = on
    Dsr,           // input line; value 1 = on
    Dcd,           // input line; value 1 = on
    ByteSent,      // value: the byte the device accepted
    ByteReceived,  // value: the byte
    LineError,     // value: a LineErrorKind
    NotSent,       // value: a byte the application refused to send because CTS was off
};

enum class LineErrorKind : std::uint8_t { Framing, Parity, Overrun, Break };
inline constexpr int kLineErrorKinds = 4;

struct TraceEvent {
    std::int64_t timeNs = 0;
    TraceKind kind = TraceKind::Opened;
    std::uint8_t value = 0;
};

/// Receives trace events from the port's threads (main thread, event monitor, transmit worker)
/// at the same time, so an implementation must be thread-safe. It must return quickly and never
/// throw: it is called on the data path.
class TraceSink {
  public:
    virtual ~TraceSink() = default;
    virtual void record(const TraceEvent* events, std::size_t count) noexcept = 0;
    void record(const TraceEvent& event) noexcept { record(&event, 1); }
};

}  // namespace comm
