// The trace ring: what it keeps, from when on after it wrapped, how readers catch up, and that
// an idle reader is woken once by the first new event.
#include "eval/event_ring.h"

#include <gtest/gtest.h>

#include <thread>

#include "trace_events.h"

namespace evaltest {
namespace {

// Turns nanoseconds into whole milliseconds, so that the expected lists can use the same small
// numbers that were passed to sent().
std::vector<std::int64_t> times(const std::vector<TraceEvent>& events) {
    std::vector<std::int64_t> out;
    for (const TraceEvent& e : events)
        out.push_back(e.timeNs / 1000000);
    return out;
}

TEST(EventRing, KeepsTheNewestAndSaysFromWhenOnAfterWrapping) {
    struct Case {
        int recorded;
        std::vector<std::int64_t> kept;
        std::optional<std::int64_t> dataFromMs;
    };
    // Counts around the capacity of 4. Four events fill the ring without loss, so dataFrom stays
    // empty. The fifth overwrites event 0 and the oldest kept becomes 1; after eleven, events 7 to
    // 10 remain.
    const Case cases[] = {
        {0, {}, std::nullopt}, {3, {0, 1, 2}, std::nullopt}, {4, {0, 1, 2, 3}, std::nullopt},
        {5, {1, 2, 3, 4}, 1},  {11, {7, 8, 9, 10}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        eval::EventRing ring(4);
        for (int i = 0; i < c.recorded; ++i)
            ring.record(sent(i));
        EXPECT_EQ(times(ring.events()), c.kept);
        EXPECT_EQ(ring.dataFrom(),
                  c.dataFromMs ? std::optional(*c.dataFromMs * 1000000) : std::nullopt);
        // The total also counts events that were overwritten.
        EXPECT_EQ(ring.recorded(), std::uint64_t(c.recorded));
    }
}

TEST(EventRing, DefaultRingHoldsAMillionEvents) {
    EXPECT_GE(eval::EventRing().capacity(), 1000000u);
}

TEST(EventRing, ReaderCatchesUpFromItsLastSequenceNumberOrTheOldestKept) {
    eval::EventRing ring(4);
    const TraceEvent batch[] = {sent(0), sent(1), sent(2)};
    ring.record(batch, 3);
    std::vector<TraceEvent> seen;
    // The return value is the sequence number to ask for next: 3 after events 0 to 2.
    std::uint64_t next = ring.copySince(0, seen);
    EXPECT_EQ(next, 3u);
    ring.record(sent(3));
    // Copies are appended to what seen already holds, so this call adds only event 3.
    next = ring.copySince(next, seen);
    EXPECT_EQ(times(seen), (std::vector<std::int64_t>{0, 1, 2, 3}));
    for (int i = 4; i < 10; ++i)
        ring.record(sent(i));
    seen.clear();
    // The reader asks from 4, but after ten events the ring of 4 starts at 6. Events 4 and 5 are
    // skipped, and the result is still 10, the next number.
    EXPECT_EQ(ring.copySince(next, seen), 10u);
    EXPECT_EQ(times(seen), (std::vector<std::int64_t>{6, 7, 8, 9}));
}

TEST(EventRing, WakesAnArmedReaderOnceFromTheRecordingThread) {
    eval::EventRing ring(16);
    // Atomic because the callback runs on the writer thread.
    std::atomic<int> wakes{0};
    ring.onFirstNewEvent([&] { ++wakes; });
    ring.record(sent(0));
    EXPECT_EQ(wakes, 0) << "not armed yet";
    ring.arm();
    std::thread writer([&] {
        for (int i = 1; i < 5; ++i)
            ring.record(sent(i));
    });
    writer.join();
    // Four events, one wake: the first uses up the arming, and another wake needs a new arm().
    EXPECT_EQ(wakes, 1);
    ring.arm();
    ring.record(sent(6));
    EXPECT_EQ(wakes, 2);
}

TEST(EventRing, ThreadsRecordingAtOnceLoseNothing) {
    // Room for twice the 20000 events, so none is overwritten and a shortfall could only come from
    // the two threads colliding.
    eval::EventRing ring(40000);
    auto writer = [&](comm::TraceKind kind) {
        for (int i = 0; i < 10000; ++i)
            ring.record(at(i, kind));
    };
    std::thread a(writer, TraceKind::ByteSent);
    std::thread b(writer, TraceKind::ByteReceived);
    a.join();
    b.join();
    std::size_t sentCount = 0;
    for (const TraceEvent& e : ring.events())
        sentCount += e.kind == TraceKind::ByteSent;
    EXPECT_EQ(ring.events().size(), 20000u);
    // With the total above, this shows that each thread got its 10000 events in.
    EXPECT_EQ(sentCount, 10000u);
}

}  // namespace
}  // namespace evaltest
