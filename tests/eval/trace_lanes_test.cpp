// The lanes the timeline draws from: counts per span of time and line levels.
#include "eval/trace_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "trace_events.h"

namespace evaltest {
namespace {

using eval::Lane;

// Uses the same arithmetic as at(), cut-off included, so a time written in an event and in an
// expectation gives the same nanosecond count and can be compared exactly.
std::int64_t ms(double value) {
    return std::int64_t(value * 1e6);
}

TEST(TraceLanes, CountsEventsOfALaneInASpanOfTime) {
    eval::TraceLanes lanes;
    const std::vector<TraceEvent> events = {sent(1), sent(2), received(2.5), sent(3),
                                            lineError(4, comm::LineErrorKind::Break)};
    lanes.append(events);
    struct Case {
        Lane lane;
        double from, to;
        std::size_t count;
    };
    // A span holds its start but not its end: from 2 to 3 the byte at 2 counts and the one at 3
    // does not. A span that ends before it starts holds nothing, and a line error counts only in
    // the lane of its own kind.
    for (const Case& c : {Case{Lane::Sent, 0, 10, 3}, Case{Lane::Sent, 2, 3, 1},
                          Case{Lane::Sent, 3, 2, 0}, Case{Lane::Received, 2, 3, 1},
                          Case{Lane::Break, 0, 5, 1}, Case{Lane::Framing, 0, 5, 0}}) {
        SCOPED_TRACE(int(c.lane));
        EXPECT_EQ(lanes.countIn(c.lane, ms(c.from), ms(c.to)), c.count);
    }
    EXPECT_EQ(lanes.firstFrom(Lane::Sent, ms(1.5))->timeNs, ms(2));
    // The bound is excluded here: the byte at exactly 1 ms is not before 1 ms.
    EXPECT_EQ(lanes.lastBefore(Lane::Sent, ms(1)), std::nullopt);
    // The last time is taken over all lanes; here it is the break's, not that of the last byte
    // sent at 3 ms.
    EXPECT_EQ(lanes.lastTime(), ms(4));
}

TEST(TraceLanes, LevelIsUnknownBeforeTheFirstReportAndWhileThePortIsClosed) {
    eval::TraceLanes lanes;
    const std::vector<TraceEvent> events = {at(0, TraceKind::Opened),
                                            cts(1, true),
                                            cts(5, false),
                                            cts(6, true),
                                            at(8, TraceKind::Closed),
                                            at(10, TraceKind::Opened),
                                            cts(10, false)};
    lanes.append(events);
    struct Case {
        double at;
        std::optional<bool> level;
    };
    // At 0.5 ms the port is open but CTS has not been reported yet; at 9 ms the port is closed, so
    // the level from 6 ms no longer holds. Both give no level, which a view must keep apart from
    // "off".
    for (const Case& c : {Case{0.5, std::nullopt}, Case{2, true}, Case{5.5, false}, Case{7, true},
                          Case{9, std::nullopt}, Case{11, false}}) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(lanes.levelBefore(Lane::Cts, ms(c.at)), c.level);
    }
    EXPECT_FALSE(lanes.everReported(Lane::Dsr));
}

TEST(TraceLanes, ALineReportedAgainAtItsLevelIsNoNewMarkUntilThePortClosed) {
    eval::TraceLanes lanes;
    const std::vector<TraceEvent> events = {rts(0, true),
                                            rts(1, true),
                                            rts(2, false),
                                            at(3, TraceKind::Closed),
                                            at(4, TraceKind::Opened),
                                            rts(5, false)};
    lanes.append(events);
    // The marks are at 0, 2 and 5 ms. The repeat at 1 ms adds none, while the "off" at 5 ms does
    // although "off" was also the last level at 2 ms, because closing at 3 ms ended what was
    // known.
    EXPECT_EQ(lanes.countIn(Lane::Rts, 0, ms(10)), 3u);
    EXPECT_EQ(lanes.levelBefore(Lane::Rts, ms(6)), false);
}

TEST(TraceLanes, CrossedStampsKeepEachLaneSortedAndDroppingFollowsTheRing) {
    eval::TraceLanes lanes;
    const std::vector<TraceEvent> events = {sent(5), sent(4.9), sent(6), received(1)};
    lanes.append(events);
    // The byte stamped 4.9 arrives after the one at 5 and is counted from 5 on, so its stamp was
    // raised to its predecessor's. This keeps the lane sorted for searching without reordering the
    // bytes.
    EXPECT_EQ(lanes.countIn(Lane::Sent, ms(5), ms(5.01)), 2u);
    // Both bytes at 5 ms and the received one at 1 ms go; only the byte at 6 ms is left.
    lanes.dropBefore(ms(5.5));
    EXPECT_EQ(lanes.size(), 1u);
}

TEST(TraceLanes, ScanningColumnByColumnCountsWhatTheSearchesCount) {
    eval::TraceLanes lanes;
    std::vector<TraceEvent> events;
    for (int i = 0; i < 5000; ++i)
        events.push_back(sent(double((i * 7919) % 100000) / 10.0));  // uneven gaps, some equal
    // The events must be in order of time before they are appended: a lane raises a stamp that
    // lies before its predecessor, which would pile most of these up at a few times.
    std::sort(events.begin(), events.end(),
              [](const TraceEvent& a, const TraceEvent& b) { return a.timeNs < b.timeNs; });
    lanes.append(events);
    // The events lie 2 ms apart on average, so the narrowest columns are mostly empty and the
    // widest take in thousands of events in one step.
    for (std::int64_t width : {ms(0.001), ms(0.5), ms(37), ms(5000)}) {
        SCOPED_TRACE(width);
        eval::LaneScan scan(lanes, Lane::Sent, ms(100));
        for (std::int64_t from = ms(100); from < ms(9000); from += width) {
            // Each call counts from where the last one ended, so the scan only works moving
            // forward, with columns that touch.
            ASSERT_EQ(scan.advanceTo(from + width), lanes.countIn(Lane::Sent, from, from + width));
            // There is an event at 0 ms, so a last event exists from the first column on, even if
            // that column is empty: the scan has to know about events before its own start.
            EXPECT_EQ(scan.lastPassed().has_value(),
                      lanes.lastBefore(Lane::Sent, from + width).has_value());
        }
    }
}

}  // namespace
}  // namespace evaltest
