// The handshake figures over tables of event sequences.
#include "eval/measurements.h"

#include <gtest/gtest.h>

#include "eval/event_ring.h"
#include "trace_events.h"

namespace evaltest {
namespace {

using comm::LineErrorKind;

// Feeds hand-made sequences of line, byte and error events to eval::measure and checks the timing
// series and counters it returns. Events are written in milliseconds, and expected series are
// given as count, minimum, median and maximum in the same unit. A table covers how RTS and CTS
// edges are paired; the later tests cover counters and rates, a reset in mid-sequence, and a ring
// that has dropped its oldest events.
struct Series {
    std::size_t count;
    double min, median, max;
};

// An absent series is a result to be checked, not a series of zeros. The fatal check on presence
// leaves just this helper, so the caller goes on to its other series, and it keeps the comparisons
// below from reading an empty optional.
void expectSeries(const std::optional<eval::Summary>& actual, std::optional<Series> expected,
                  const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!expected)
        return;
    EXPECT_EQ(actual->count, expected->count);
    EXPECT_DOUBLE_EQ(actual->min, expected->min);
    EXPECT_DOUBLE_EQ(actual->median, expected->median);
    EXPECT_DOUBLE_EQ(actual->max, expected->max);
}

struct Case {
    const char* what;
    std::vector<TraceEvent> events;
    // In the first row key-up is RTS on to CTS on (80 - 0), the hold is RTS off to CTS off (400 -
    // 390 = 10), first byte counts from CTS on (190 - 80 = 110), and on air is RTS on to RTS off
    // (390 - 0).
    std::optional<Series> keyUp, ctsHold, firstByte, onAir;
    // Rows that leave these out still expect zero. A CTS that comes on at 250 after RTS went off
    // at 200 adds one to both: the request went unanswered, and the answer had no request.
    std::uint64_t rtsWithoutCts = 0, ctsWithoutRts = 0;
};

TEST(Measurements, HandshakeFiguresOverEventTables) {
    // Rows carry one edge case apiece. In the repeated RTS row, key-up stays 80, counted from 0
    // and not from the second RTS at 5. In the last row the byte at 190 is listed before CTS at 80
    // and still gives 110, so list order must not matter.
    const Case cases[] = {
        {"one transmission",
         {rts(0, true), cts(80, true), sent(190), sent(191), rts(390, false), cts(400, false)},
         Series{1, 80, 80, 80},
         Series{1, 10, 10, 10},
         Series{1, 110, 110, 110},
         Series{1, 390, 390, 390}},
        {"three transmissions",
         {rts(0, true), cts(80, true), sent(190), rts(390, false), cts(392, false), rts(1000, true),
          cts(1082.5, true), sent(1190), rts(1390, false), cts(1393, false), rts(2000, true),
          cts(2090, true), sent(2190), rts(2390, false), cts(2400, false)},
         Series{3, 80, 82.5, 90},
         Series{3, 2, 3, 10},
         Series{3, 100, 107.5, 110},
         Series{3, 390, 390, 390}},
        {"RTS dropped before CTS came",
         {rts(0, true), rts(200, false), cts(250, true), cts(300, false)},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         Series{1, 200, 200, 200},
         1,
         1},
        {"CTS without RTS, then a transmission while CTS is still on",
         {cts(10, true), rts(20, true), sent(30), rts(50, false), cts(60, false)},
         std::nullopt,
         Series{1, 10, 10, 10},
         std::nullopt,
         Series{1, 30, 30, 30},
         0,
         1},
        {"repeated RTS on and a byte without CTS do not start anything new",
         {rts(0, true), rts(5, true), sent(6), cts(80, true), rts(100, false)},
         Series{1, 80, 80, 80},
         std::nullopt,
         std::nullopt,
         Series{1, 100, 100, 100}},
        {"RTS on again before CTS went off ends the hold",
         {rts(0, true), cts(80, true), rts(100, false), rts(105, true), cts(200, false)},
         Series{1, 80, 80, 80},
         std::nullopt,
         std::nullopt,
         Series{1, 100, 100, 100}},
        {"closing the port forgets the lines",
         {rts(0, true), at(50, TraceKind::Closed), at(60, TraceKind::Opened), cts(70, true)},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         0,
         1},
        {"stamps of two threads that crossed are put in order",
         {rts(0, true), sent(190), cts(80, true), rts(390, false)},
         Series{1, 80, 80, 80},
         std::nullopt,
         Series{1, 110, 110, 110},
         Series{1, 390, 390, 390}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const eval::Measurements m = eval::measure(c.events);
        expectSeries(m.keyUp, c.keyUp, "key-up");
        expectSeries(m.ctsHold, c.ctsHold, "CTS hold");
        expectSeries(m.firstByteAfterCts, c.firstByte, "first byte");
        expectSeries(m.onAir, c.onAir, "on air");
        EXPECT_EQ(m.rtsWithoutCts, c.rtsWithoutCts);
        EXPECT_EQ(m.ctsWithoutRts, c.ctsWithoutRts);
    }
}

TEST(Measurements, CountsBytesErrorsAndRefusalsWithTheirRates) {
    const std::vector<TraceEvent> events = {
        sent(0),
        received(500),
        received(1000),
        sent(1500),
        lineError(1600, LineErrorKind::Parity),
        lineError(1700, LineErrorKind::Break),
        lineError(1800, LineErrorKind::Parity),
        at(1900, TraceKind::NotSent, 'a'),
        at(1900, TraceKind::NotSent, 'b'),
        sent(2000),
    };
    const eval::Measurements m = eval::measure(events);
    EXPECT_EQ(m.bytesSent, 3u);
    EXPECT_EQ(m.bytesReceived, 2u);
    EXPECT_EQ(m.notSent, 2u);
    // The array is indexed by error kind: two parity errors at index 1, one break at index 3.
    // Reordering the enum would break this line.
    EXPECT_EQ(m.lineErrors, (std::array<std::uint64_t, 4>{0, 2, 0, 1}));
    // The span runs from the first stamp to the last, 0 to 2000 ms. Three bytes sent over 2 s give
    // 1.5 a second, two received give 1.0; the refused bytes stay out of the sent count.
    EXPECT_DOUBLE_EQ(m.spanSeconds, 2.0);
    EXPECT_DOUBLE_EQ(m.sentPerSecond(), 1.5);
    EXPECT_DOUBLE_EQ(m.receivedPerSecond(), 1.0);
}

TEST(Measurements, ResetCountsOnlyWhatBeginsAfterItButKnowsTheLines) {
    const std::vector<TraceEvent> events = {
        rts(0, true), cts(80, true),    sent(190),        rts(390, false),
        sent(395),    cts(400, false),  rts(1000, true),  cts(1070, true),
        sent(1190),   rts(1390, false), cts(1391, false),
    };
    // The reset stamp is in nanoseconds, so 392e6 is 392 ms: after RTS went off at 390, before CTS
    // follows at 400. The first key-up is left out, and the second gives 1070 - 1000 = 70.
    const eval::Measurements m = eval::measure(events, std::int64_t(392e6));
    expectSeries(m.keyUp, Series{1, 70, 70, 70}, "key-up");
    // The hold began before the reset; the CTS that falls after it is no new hold.
    expectSeries(m.ctsHold, Series{1, 1, 1, 1}, "hold");
    EXPECT_EQ(m.ctsWithoutRts, 0u);
    // The bytes at 395 and 1190 count; the one at 190 came before the reset.
    EXPECT_EQ(m.bytesSent, 2u);
}

TEST(Measurements, WrappedRingMeasuresWhatItStillHolds) {
    eval::EventRing ring(6);
    for (int burst = 0; burst < 3; ++burst) {
        const double t = burst * 1000.0;
        // CTS comes one millisecond later in each burst, giving key-ups of 80, 81 and 82, so the
        // result shows which burst was measured.
        for (const TraceEvent& e : {rts(t, true), cts(t + 80 + burst, true), sent(t + 190),
                                    rts(t + 390, false), cts(t + 395, false)})
            ring.record(e);
    }
    // 15 recorded, 6 kept: the last of burst 1 (CTS off) and all of burst 2.
    ASSERT_EQ(ring.dataFrom(), std::int64_t(1395e6));
    // The CTS off left over from burst 1 has no RTS edge before it and must add nothing to the
    // figures.
    const eval::Measurements m = eval::measure(ring.events());
    expectSeries(m.keyUp, Series{1, 82, 82, 82}, "key-up");
    expectSeries(m.onAir, Series{1, 390, 390, 390}, "on air");
    EXPECT_EQ(m.bytesSent, 1u);
}

}  // namespace
}  // namespace evaltest
