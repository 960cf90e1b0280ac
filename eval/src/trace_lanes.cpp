#include "eval/trace_lanes.h"

#include <algorithm>

namespace eval {

namespace {

Lane errorLane(std::uint8_t kind) {
    static constexpr Lane lanes[] = {Lane::Framing, Lane::Parity, Lane::Overrun, Lane::Break};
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
        std::deque<Mark>& series = lanes_[std::size_t(*lane)];
        const std::int64_t time =
            series.empty() ? event.timeNs : std::max(event.timeNs, series.back().timeNs);
        const std::uint8_t value = event.kind == comm::TraceKind::Opened ? 1 : event.value;
        series.push_back({time, event.kind == comm::TraceKind::Closed ? std::uint8_t(0) : value});
        lastTime_ = std::max(lastTime_.value_or(time), time);
    }
}

void TraceLanes::dropBefore(std::int64_t timeNs) {
    for (std::deque<Mark>& series : lanes_)
        while (!series.empty() && series.front().timeNs < timeNs)
            series.pop_front();
}

void TraceLanes::clear() {
    for (std::deque<Mark>& series : lanes_)
        series.clear();
    lastTime_.reset();
}

std::deque<Mark>::const_iterator TraceLanes::lowerBound(Lane lane, std::int64_t timeNs) const {
    return std::partition_point(series(lane).begin(), series(lane).end(),
                                [timeNs](const Mark& mark) { return mark.timeNs < timeNs; });
}

std::size_t TraceLanes::countIn(Lane lane, std::int64_t fromNs, std::int64_t toNs) const {
    if (toNs <= fromNs)
        return 0;
    return std::size_t(lowerBound(lane, toNs) - lowerBound(lane, fromNs));
}

std::optional<Mark> TraceLanes::firstFrom(Lane lane, std::int64_t timeNs) const {
    const auto it = lowerBound(lane, timeNs);
    if (it == series(lane).end())
        return std::nullopt;
    return *it;
}

std::optional<Mark> TraceLanes::lastBefore(Lane lane, std::int64_t timeNs) const {
    const auto it = lowerBound(lane, timeNs);
    if (it == series(lane).begin())
        return std::nullopt;
    return *std::prev(it);
}

std::optional<bool> TraceLanes::levelBefore(Lane line, std::int64_t timeNs) const {
    const std::optional<Mark> session = lastBefore(Lane::Sessions, timeNs);
    const std::optional<Mark> level = lastBefore(line, timeNs);
    if (!level || (session && session->value == 0 && session->timeNs >= level->timeNs))
        return std::nullopt;
    return level->value != 0;
}

std::size_t TraceLanes::size() const {
    std::size_t total = 0;
    for (const std::deque<Mark>& series : lanes_)
        total += series.size();
    return total;
}

}  // namespace eval
