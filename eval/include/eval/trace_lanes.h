// The trace sorted into the timeline's lanes, for drawing by pixel column: how many events of a
// lane fall into a span of time and which level a line had, found by binary search, so a frame
// costs the same whether a column holds one event or ten thousand.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "comm/trace.h"

namespace eval {

enum class Lane : std::uint8_t {
    Rts,
    Cts,
    Dsr,
    Dcd,
    Sent,
    Received,
    Framing,
    Parity,
    Overrun,
    Break,
    NotSent,
    Sessions,  // port opened (1) and closed (0)
};
inline constexpr std::size_t kLaneCount = 12;

/// The lane an event belongs to; nothing for events no lane shows (DTR).
std::optional<Lane> laneOf(const comm::TraceEvent& event);

struct Mark {
    std::int64_t timeNs;
    std::uint8_t value;
};

class TraceLanes {
  public:
    /// Adds events in time order per lane; a stamp earlier than its lane's last (two threads
    /// that crossed) is taken as the lane's last time, so each lane stays sorted.
    void append(std::span<const comm::TraceEvent> events);
    /// Forgets every mark older than `timeNs`: the ring has dropped those events.
    void dropBefore(std::int64_t timeNs);
    void clear();

    /// Marks of `lane` in [fromNs, toNs).
    std::size_t countIn(Lane lane, std::int64_t fromNs, std::int64_t toNs) const;
    /// The first mark of `lane` at or after `timeNs`.
    std::optional<Mark> firstFrom(Lane lane, std::int64_t timeNs) const;
    /// The last mark of `lane` before `timeNs`.
    std::optional<Mark> lastBefore(Lane lane, std::int64_t timeNs) const;
    /// The level of a line just before `timeNs`: nothing before the line's first report and
    /// while the port is closed.
    std::optional<bool> levelBefore(Lane line, std::int64_t timeNs) const;
    bool everReported(Lane lane) const { return !series(lane).empty(); }
    std::size_t size() const;
    /// The newest mark's time over all lanes.
    std::optional<std::int64_t> lastTime() const { return lastTime_; }

  private:
    const std::deque<Mark>& series(Lane lane) const { return lanes_[std::size_t(lane)]; }
    std::deque<Mark>::const_iterator lowerBound(Lane lane, std::int64_t timeNs) const;

    std::array<std::deque<Mark>, kLaneCount> lanes_;
    std::optional<std::int64_t> lastTime_;
};

}  // namespace eval
