// The link test as a user starts it, over the simulator's clean link: from the defaults (the
// simulator's air rate of 960 bytes per second and keying delay of 20 ms, the link test's own
// settings) and around them, every frame must arrive good, and the simulator's own counters,
// the truth here, must show no byte dropped or lost anywhere. Real time, small frame counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <ostream>

#include "eval/link_frame.h"
#include "link_station.h"
#include "sim/background_simulator.h"
#include "test_wait.h"

namespace {

using eval::LinkRole;
using eval::Milliseconds;

constexpr double kUnlimited = std::numeric_limits<double>::infinity();

struct CleanLinkCase {
    double airRate;  // bytes per second
    std::uint16_t length;
    std::uint32_t frames;
    int pauseMs;
    int keyingMs;
    bool echo;

    friend std::ostream& operator<<(std::ostream& out, const CleanLinkCase& c) {
        return out << "air " << c.airRate << " B/s, " << c.frames << " frames of " << c.length
                   << ", pause " << c.pauseMs << " ms, keying " << c.keyingMs << " ms, "
                   << (c.echo ? "echo" : "one way");
    }
};

// Every value of each setting at least once; the defaults first.
const CleanLinkCase kCases[] = {
    {960, 64, 100, 0, 20, false},  // the link test's and the simulator's defaults
    {960, 64, 20, 0, 20, true},         {9600, 8, 30, 50, 0, false},
    {kUnlimited, 1024, 3, 0, 80, true}, {960, 1024, 3, 50, 80, false},
    {9600, 64, 15, 0, 80, true},        {kUnlimited, 8, 30, 0, 0, true},
    {960, 8, 20, 50, 20, true},         {kUnlimited, 64, 20, 50, 20, false},
};

class CleanLink : public ::testing::TestWithParam<CleanLinkCase> {};

TEST_P(CleanLink, EveryFrameArrivesGoodAndTheSimulatorDropsNothing) {
    const CleanLinkCase& c = GetParam();
    sim::SimulatorConfig config;
    config.link.modem.airRate = c.airRate;
    config.link.modem.keyingDelay = std::chrono::milliseconds(c.keyingMs);
    sim::BackgroundSimulator simulator(config);

    eval::LinkTestSettings atA;
    atA.frames = c.frames;
    atA.payloadLength = c.length;
    atA.pause = Milliseconds(c.pauseMs);
    atA.awaitEcho = c.echo;
    eval::LinkTestSettings atB;
    atB.role = c.echo ? LinkRole::Echo : LinkRole::Receiver;

    comm::PumpedMainThread mainThread;
    testsupport::LinkStation a(mainThread, simulator.urlA(), atA);
    testsupport::LinkStation b(mainThread, simulator.urlB(), atB);
    b.engine.start();
    a.engine.start();
    ASSERT_TRUE(mainThread.pumpUntil(
        [&] {
            a.engine.poll();
            b.engine.poll();
            return !a.engine.running() && !b.engine.running();
        },
        std::chrono::minutes(3)))
        << "the test did not end";
    ASSERT_TRUE(mainThread.reports().empty()) << mainThread.reports().front();

    const auto sent = a.engine.report();
    const auto heard = c.echo ? sent : b.engine.report();
    EXPECT_TRUE(sent.finished);
    EXPECT_TRUE(b.engine.report().finished);
    // A CTS later than its 190 ms on a loaded machine (a sanitizer build) skips a frame, which
    // is no link error: every frame sent must arrive good.
    const auto skipped = static_cast<std::uint64_t>(std::count_if(
        a.engine.frames().begin(), a.engine.frames().end(),
        [](const auto& frame) { return frame.status == eval::FrameRecord::Status::CtsMissing; }));
    EXPECT_EQ(sent.sent + skipped, c.frames);
    EXPECT_LE(skipped, c.frames / 2) << "CTS is late far too often";
    // The same for the echo's answers.
    const std::uint64_t unanswered = c.echo ? b.engine.report().ctsTimeouts : 0;
    EXPECT_EQ(heard.counts.good + unanswered, sent.sent);
    EXPECT_EQ(heard.counts.corrupted + heard.counts.byteErrors, 0u);
    ASSERT_TRUE(heard.perPercent.has_value());
    if (unanswered == 0) {
        EXPECT_EQ(heard.counts.lost, 0u);
        EXPECT_DOUBLE_EQ(*heard.perPercent, 0.0);
    }
    // 9600 baud, 8N1: 960 bytes a second at most, whatever the device said about its queue.
    EXPECT_LE(sent.serialLineBytesPerSecond, 960.0);
    EXPECT_LE(sent.rtsOnShare, 1.0);

    // What the sender says it sent is what modem A puts on the air: its frames, whole, and the
    // end frames (the last of them may still be on the air when the stations are done).
    const std::uint64_t frameBytes = eval::wireLength(c.length);
    const std::uint64_t endBytes = 3 * eval::encodeEndFrame(c.frames).size();
    const auto counters = [&] {
        return simulator.inspect([](sim::Simulator& s) {
            return std::pair{s.link().a().counters(), s.link().b().counters()};
        });
    };
    const bool endSent = sent.ctsTimeouts == skipped;
    const std::uint64_t onAir = sent.sent * frameBytes + (endSent ? endBytes : 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return counters().first.sentOnAir >= onAir; }));
    const auto [modemA, modemB] = counters();
    for (const auto& [name, counters] : {std::pair{"A", modemA}, {"B", modemB}}) {
        SCOPED_TRACE(std::string("modem ") + name);
        EXPECT_EQ(counters.droppedCtsOff, 0u);
        EXPECT_EQ(counters.droppedBufferFull, 0u);
        EXPECT_EQ(counters.droppedToPcFull, 0u);
        EXPECT_EQ(counters.lostHalfDuplex, 0u);
        EXPECT_EQ(counters.lostOnAir, 0u);
        EXPECT_EQ(counters.lostNoPc, 0u);
        EXPECT_EQ(counters.corruptedOnAir, 0u);
    }
    EXPECT_EQ(modemA.sentOnAir, onAir);
    if (c.echo) {
        EXPECT_EQ(modemB.sentOnAir, (sent.sent - unanswered) * frameBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(AtAndAroundTheDefaults, CleanLink, ::testing::ValuesIn(kCases));

}  // namespace
