/*
 * Sorts trace events into one time-ordered series of marks per lane and answers questions about
 * time ranges by binary search. append feeds the series and keeps each one sorted, on which every
 * lookup here relies. dropBefore forgets old marks, and LaneScan walks one lane forwards without
 * searching from the start each time. A scan holds raw pointers into the lane's storage, so it
 * must not be used after append, dropBefore or clear has changed that lane.
 */
#include "eval/trace_lanes.h"

#include <algorithm>

namespace eval {

namespace {

Lane errorLane(std::uint8_t kind) {
    static constexpr Lane lanes[] = {Lane::Framing, Lane::Parity, Lane::Overrun, Lane::Break};
    // The remainder keeps an unexpected error number inside the table. The order of the table has
    // to follow the numbering of the error kinds.
    return lanes[kind % comm::kLineErrorKinds];
}

}  // namespace

std::optional<Lane> laneOf(const comm::TraceEvent& event) {
    using comm::TraceKind;
    switch (event.kind) {
        case TraceKind::Opened:
        case TraceKind::Closed:
            return Lane::Sessions;
        case TraceKind::Rts:
            return Lane::Rts;
        case TraceKind::Cts:
            return Lane::Cts;
        case TraceKind::Dsr:
            return Lane::Dsr;
        case TraceKind::Dcd:
            return Lane::Dcd;
        case TraceKind::ByteSent:
            return Lane::Sent;
        case TraceKind::ByteReceived:
            return Lane::Received;
        case TraceKind::LineError:
            return errorLane(event.value);
        case TraceKind::NotSent:
            return Lane::NotSent;
        // DTR has no lane, so append skips these events.
        case TraceKind::Dtr:
            return std::nullopt;
    }
    return std::nullopt;
}

void TraceLanes::append(std::span<const comm::TraceEvent> events) {
    for (const comm::TraceEvent& event : events) {
        const std::optional<Lane> lane = laneOf(event);
        if (!lane)
            continue;
        if (repeatsLevel(*lane, event))
            continue;
        std::vector<Mark>& marks = lanes_[std::size_t(*lane)].marks;
        // A mark never gets a time before its predecessor in the lane, which keeps the series
        // sorted for the binary searches. After a mark at 500, an event stamped 480 is stored at
        // 500.
        const std::int64_t time =
            marks.empty() ? event.timeNs : std::max(event.timeNs, marks.back().timeNs);
        // Session marks carry 1 for opened and 0 for closed, whatever value the event had;
        // levelFrom recognises a closed port by that 0.
        const std::uint8_t value = event.kind == comm::TraceKind::Opened ? 1 : event.value;
        marks.push_back({time, event.kind == comm::TraceKind::Closed ? std::uint8_t(0) : value});
        lastTime_ = std::max(lastTime_.value_or(time), time);
    }
}

// A line reported again at the level it already has (RTS set on for every key of a burst)
// draws nothing new; after the port closed, its level is news again.
bool TraceLanes::repeatsLevel(Lane lane, const comm::TraceEvent& event) const {
    // Relies on the order of the Lane values: marks in lanes after Dcd are kept even when they
    // repeat the previous value.
    if (lane > Lane::Dcd)
        return false;
    const std::span<const Mark> marks = series(lane);
    const std::span<const Mark> sessions = series(Lane::Sessions);
    // The last level counts as a repeat only if it is younger than the latest session mark; at the
    // same time stamp the new one is kept.
    return !marks.empty() && marks.back().value == event.value &&
           (sessions.empty() || sessions.back().timeNs < marks.back().timeNs);
}

// Moves the start index past the old marks and erases them only once they fill more than half of
// the vector, which saves shifting the rest on every call. With 10 marks, a start of 5 stays and a
// start of 6 erases. A level set before `timeNs` is forgotten too, so levelBefore may then know
// nothing.
void TraceLanes::dropBefore(std::int64_t timeNs) {
    for (std::size_t i = 0; i < kLaneCount; ++i) {
        Series& s = lanes_[i];
        s.start = std::size_t(lowerBound(Lane(i), timeNs) - s.marks.data());
        if (s.start > s.marks.size() / 2) {
            s.marks.erase(s.marks.begin(), s.marks.begin() + std::ptrdiff_t(s.start));
            s.start = 0;
        }
    }
}

void TraceLanes::clear() {
    for (Series& s : lanes_)
        s = {};
    lastTime_.reset();
}

std::span<const Mark> TraceLanes::series(Lane lane) const {
    const Series& s = lanes_[std::size_t(lane)];
    return std::span(s.marks).subspan(s.start);
}

const Mark* TraceLanes::lowerBound(Lane lane, std::int64_t timeNs) const {
    const std::span<const Mark> marks = series(lane);
    return std::partition_point(marks.data(), marks.data() + marks.size(),
                                [timeNs](const Mark& mark) { return mark.timeNs < timeNs; });
}

// Counts the half-open range: a mark at fromNs is in, one at toNs is not, so adjacent ranges count
// no mark twice.
std::size_t TraceLanes::countIn(Lane lane, std::int64_t fromNs, std::int64_t toNs) const {
    if (toNs <= fromNs)
        return 0;
    return std::size_t(lowerBound(lane, toNs) - lowerBound(lane, fromNs));
}

std::optional<Mark> TraceLanes::firstFrom(Lane lane, std::int64_t timeNs) const {
    const Mark* it = lowerBound(lane, timeNs);
    if (it == series(lane).data() + series(lane).size())
        return std::nullopt;
    return *it;
}

std::optional<Mark> TraceLanes::lastBefore(Lane lane, std::int64_t timeNs) const {
    const Mark* it = lowerBound(lane, timeNs);
    if (it == series(lane).data())
        return std::nullopt;
    return *(it - 1);
}

namespace {
std::optional<bool> levelFrom(std::optional<Mark> level, std::optional<Mark> session) {
    // The level is unknown without a mark, or when the latest session mark is a close at the same
    // time or later. Level set at 100 and port closed at 100 gives no level.
    if (!level || (session && session->value == 0 && session->timeNs >= level->timeNs))
        return std::nullopt;
    return level->value != 0;
}
}  // namespace

std::optional<bool> TraceLanes::levelBefore(Lane line, std::int64_t timeNs) const {
    return levelFrom(lastBefore(line, timeNs), lastBefore(Lane::Sessions, timeNs));
}

std::optional<bool> TraceLanes::levelOf(const LaneScan& line, const LaneScan& sessions) {
    return levelFrom(line.lastPassed(), sessions.lastPassed());
}

std::size_t TraceLanes::size() const {
    std::size_t total = 0;
    for (std::size_t i = 0; i < kLaneCount; ++i)
        total += series(Lane(i)).size();
    return total;
}

LaneScan::LaneScan(const TraceLanes& lanes, Lane lane, std::int64_t fromNs) {
    const std::span<const Mark> marks = lanes.series(lane);
    begin_ = marks.data();
    end_ = marks.data() + marks.size();
    at_ = std::partition_point(begin_, end_,
                               [fromNs](const Mark& mark) { return mark.timeNs < fromNs; });
}

// Moves only forwards and returns how many marks it passed; an earlier toNs passes none. If the
// boundary is 5 marks ahead in a long lane, the steps reach offsets 1 and 3, the probe at 7 fails,
// and the search from 3 to 7 finds 5. The cost depends on the distance moved, not on the length of
// the lane.
std::size_t LaneScan::advanceTo(std::int64_t toNs) {
    const auto before = [toNs](const Mark& mark) { return mark.timeNs < toNs; };
    // Gallop to a step past the boundary, then search the last step.
    std::ptrdiff_t step = 1;
    const Mark* low = at_;
    while (end_ - low > step && before(low[step])) {
        low += step;
        step *= 2;
    }
    const Mark* high = std::min(low + step + 1, end_);
    const Mark* found = std::partition_point(low, high, before);
    const std::size_t passed = std::size_t(found - at_);
    at_ = found;
    return passed;
}

std::optional<Mark> LaneScan::lastPassed() const {
    if (at_ == begin_)
        return std::nullopt;
    return *(at_ - 1);
}

std::optional<Mark> LaneScan::next() const {
    if (at_ == end_)
        return std::nullopt;
    return *at_;
}

}  // namespace eval
