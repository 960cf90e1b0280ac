// The handshake figures of a trace: key-up delay (RTS on → CTS on), CTS hold after RTS off,
// first byte after CTS, time on the air (RTS on → RTS off), bytes and rates, line errors and
// refused characters. A pure function of the events, so tables of event sequences test it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "comm/trace.h"
#include "eval/summary_statistics.h"

namespace eval {

struct Measurements {
    // Milliseconds.
    std::optional<Summary> keyUp;
    std::optional<Summary> ctsHold;
    std::optional<Summary> firstByteAfterCts;
    std::optional<Summary> onAir;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t notSent = 0;
    std::array<std::uint64_t, comm::kLineErrorKinds> lineErrors{};  // by LineErrorKind
    /// Transmissions whose RTS went off before CTS ever came.
    std::uint64_t rtsWithoutCts = 0;
    /// CTS came on while RTS was off.
    std::uint64_t ctsWithoutRts = 0;
    /// From the first counted event to the last, seconds; the base of the rates.
    double spanSeconds = 0;

    double sentPerSecond() const { return spanSeconds > 0 ? bytesSent / spanSeconds : 0; }
    double receivedPerSecond() const { return spanSeconds > 0 ? bytesReceived / spanSeconds : 0; }
};

/// Measures `events` (in time order; stamps from different threads may cross by a little and
/// are put in order first). Only what begins at or after `fromNs` counts, which is how a reset
/// starts the figures anew while the line states before it are still known. A port opened or
/// closed starts the line states anew: every line is off.
Measurements measure(std::span<const comm::TraceEvent> events, std::int64_t fromNs = INT64_MIN);

}  // namespace eval
