// The trace sorted into the timeline's lanes, for drawing by pixel column: how many events of a
// lane fall into a span of time and which level a line had, found by binary search, so a frame
// costs the same whether a column holds one event or ten thousand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

class TraceLanes;

/// Walks one lane from left to right, column boundary by column boundary, each step a
/// galloping search from where the last one ended: a frame costs a few comparisons per column
/// however many events the columns hold.
class LaneScan {
  public:
    LaneScan(const TraceLanes& lanes, Lane lane, std::int64_t fromNs);
    /// Moves the boundary to `toNs` (not before the current one) and returns how many marks
    /// it passed.
    std::size_t advanceTo(std::int64_t toNs);
    /// The last mark before the boundary.
    std::optional<Mark> lastPassed() const;
    /// The first mark at or after the boundary.
    std::optional<Mark> next() const;

  private:
    const Mark* begin_;
    const Mark* end_;
    const Mark* at_;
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
    /// The level of a line as a scan of it and of the sessions has passed: nothing before the
    /// line's first report and while the port is closed.
    static std::optional<bool> levelOf(const LaneScan& line, const LaneScan& sessions);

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

    /// The marks of a lane, oldest first.
    std::span<const Mark> series(Lane lane) const;

  private:
    // Dropping old marks moves a lane's start; the vector is compacted now and then.
    struct Series {
        std::vector<Mark> marks;
        std::size_t start = 0;
    };
    const Mark* lowerBound(Lane lane, std::int64_t timeNs) const;
    bool repeatsLevel(Lane lane, const comm::TraceEvent& event) const;

    std::array<Series, kLaneCount> lanes_;
    std::optional<std::int64_t> lastTime_;
};

}  // namespace eval
