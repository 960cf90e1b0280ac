// The trace of a session: a ring of timestamped line events of fixed size, filled by the port's
// threads and read by the timeline, the measurements and the writers on the main thread. It
// keeps the newest events; once it has dropped old ones it says from when on it has data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "comm/trace.h"
#include "eval/clock_anchor.h"

namespace eval {

class EventRing : public comm::TraceSink {
  public:
    /// 1,048,576 events of 16 bytes: 16 MiB, an hour and more of 9600 baud both ways.
    static constexpr std::size_t kDefaultCapacity = std::size_t(1) << 20;

    /// Allocates the whole ring at once; recording never allocates.
    explicit EventRing(std::size_t capacity = kDefaultCapacity);

    /// Thread-safe; called by the port's threads.
    void record(const comm::TraceEvent* events, std::size_t count) noexcept override;
    using comm::TraceSink::record;

    std::size_t capacity() const { return slots_.size(); }
    /// Events recorded since creation or clear(), kept or not; the sequence number of the next.
    std::uint64_t recorded() const;
    /// Appends the kept events with sequence number ≥ `from`, oldest first, to `out`, and
    /// returns the sequence number after the last. A `from` already overwritten starts at the
    /// oldest kept event.
    std::uint64_t copySince(std::uint64_t from, std::vector<comm::TraceEvent>& out) const;
    /// All kept events, oldest first.
    std::vector<comm::TraceEvent> events() const;
    /// The time of the oldest kept event once older ones were dropped; nothing while the ring
    /// still holds everything recorded.
    std::optional<std::int64_t> dataFrom() const;
    void clear();

    /// `wake` runs on the recording thread for the first event after arm(), once; so that an
    /// idle reader needs no timer to notice new events. Set before recording starts.
    void onFirstNewEvent(std::function<void()> wake) { wake_ = std::move(wake); }
    void arm() { armed_.store(true); }

    /// The wall-clock time at which the ring was created, for writers that show dates.
    const ClockAnchor& anchor() const { return anchor_; }

  private:
    std::uint64_t oldestKept() const;

    mutable std::mutex mutex_;
    std::vector<comm::TraceEvent> slots_;
    std::uint64_t recorded_ = 0;
    std::function<void()> wake_;
    std::atomic<bool> armed_{false};
    ClockAnchor anchor_ = ClockAnchor::now();
};

}  // namespace eval
