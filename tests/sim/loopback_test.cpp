// The loopback plug on virtual time: bytes, RTS and DTR come back after the configured delay,
// at the pace of the PC's own line; what a client piles up stays bounded.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "modem_bench.h"
#include "sim/loopback_device.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

struct LoopbackBench {
    explicit LoopbackBench(Duration delay, bool paced = true)
        : plug('L', clock, LoopbackConfig{delay, kModemLineFormat, paced}, log) {
        plug.attach(pc);
    }

    VirtualScheduler clock;
    std::ostringstream logText;
    EventLog log{clock, &logText};
    LoopbackDevice plug;
    RecordingPc pc{clock};
};

TEST(LoopbackTest, LinesFollowTheirPartnersAfterTheDelay) {
    LoopbackBench bench(milliseconds(30));
    EXPECT_EQ(bench.plug.lines(), ModemLines{}) << "DTR off: DSR and DCD off";
    bench.plug.setDtr(true);
    bench.clock.advance(milliseconds(10));
    bench.plug.setRts(true);
    bench.clock.advance(milliseconds(20) - Duration{1});
    EXPECT_TRUE(bench.pc.lineChanges.empty());
    bench.clock.advance(Duration{1});
    ASSERT_EQ(bench.pc.lineChanges.size(), 1u);
    EXPECT_EQ(bench.pc.lineChanges[0],
              std::make_pair(Time{milliseconds(30)}, ModemLines{.dsr = true, .dcd = true}));
    bench.clock.advance(milliseconds(10));
    ASSERT_EQ(bench.pc.lineChanges.size(), 2u);
    EXPECT_EQ(
        bench.pc.lineChanges[1],
        std::make_pair(Time{milliseconds(40)}, ModemLines{.cts = true, .dsr = true, .dcd = true}));
    bench.plug.setRts(false);
    bench.plug.setDtr(false);
    bench.clock.advance(milliseconds(30));
    EXPECT_EQ(bench.plug.lines(), ModemLines{});
    EXPECT_EQ(bench.plug.counters().lineChanges, 4u);  // RTS off, then DTR off
}

TEST(LoopbackTest, BytesComeBackAfterTheirLineTimeAndTheDelay) {
    for (const LineFormat format :
         {kModemLineFormat, LineFormat{19200, 7, Parity::Even, StopBits::Two}}) {
        SCOPED_TRACE(format.baud);
        LoopbackBench bench(milliseconds(25));
        bench.plug.setPcLineFormat(format);
        bench.plug.receiveFromPc(std::vector<std::uint8_t>{'a', 'b', 'c'});
        bench.clock.advance(milliseconds(100));
        EXPECT_EQ(bench.pc.text(), "abc") << "the PC's own format both ways: nothing garbled";
        ASSERT_EQ(bench.pc.received.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(bench.pc.received[i].first, lineTime(i + 1, format) + milliseconds(25));
        EXPECT_EQ(bench.plug.counters().looped, 3u);
    }
    // Unpaced and without delay: back on the scheduler's next turn.
    LoopbackBench instant(Duration{0}, false);
    instant.plug.receiveFromPc(std::vector<std::uint8_t>{'x'});
    instant.clock.runDue();
    instant.clock.runDue();
    EXPECT_EQ(instant.pc.text(), "x");
}

TEST(LoopbackTest, WhatAClientPilesUpStaysBoundedAndIsCounted) {
    LoopbackBench bench(milliseconds(1000), false);
    // Toggling faster than the delay lets changes through: the waiting ones are bounded and
    // the last levels still arrive.
    for (int i = 0; i < 10'001; ++i)
        bench.plug.setRts(i % 2 == 0);
    bench.plug.receiveFromPc(std::vector<std::uint8_t>(LoopbackDevice::kMaxPendingBytes + 10));
    bench.clock.advance(milliseconds(1));
    EXPECT_EQ(bench.plug.counters().droppedFull, 10u);
    bench.clock.advance(milliseconds(1000));
    EXPECT_TRUE(bench.plug.lines().cts);
    EXPECT_LE(bench.pc.lineChanges.size(), LoopbackDevice::kMaxPendingLineChanges);
    EXPECT_EQ(bench.plug.counters().looped, LoopbackDevice::kMaxPendingBytes);

    // A PC that leaves loses what is still on its way.
    bench.plug.receiveFromPc(std::vector<std::uint8_t>(5));
    bench.clock.advance(milliseconds(1));
    bench.plug.detach();
    EXPECT_EQ(bench.plug.counters().lostNoPc, 5u);
    EXPECT_EQ(bench.plug.lines(), ModemLines{});
}

}  // namespace
}  // namespace sim
