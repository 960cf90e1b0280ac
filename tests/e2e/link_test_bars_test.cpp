// The headless link test against the simulator, whose channel is seeded: the counts it makes
// must agree with the channel model's formulas (sim/README.md), inside the 99.9 % binomial
// interval around the expectation. Two engines, one per modem, share one pumped main thread.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "binomial_interval.h"
#include "link_station.h"
#include "sim/background_simulator.h"

namespace {

using eval::Milliseconds;
using testsupport::binomialInterval999;

constexpr std::uint16_t kLength = 64;
const double kWire = static_cast<double>(eval::wireLength(kLength));
// The modems' serial sides and the ports run at this rate, so that thousands of frames cross in
// seconds; the channel's statistics do not depend on it.
constexpr std::int32_t kFastBaud = 921'600;

eval::LinkTestSettings sender(std::uint32_t frames) {
    eval::LinkTestSettings settings;
    settings.frames = frames;
    settings.payloadLength = kLength;
    settings.handshake.releaseDelay = Milliseconds(0);
    // These tests count the channel's errors; a CTS late on a loaded machine must not skip a
    // frame.
    settings.handshake.ctsTimeout = Milliseconds(3000);
    return settings;
}

eval::LinkTestSettings listener(eval::LinkRole role) {
    eval::LinkTestSettings settings;
    settings.role = role;
    settings.idleTimeout = Milliseconds(3000);
    settings.turnaround = Milliseconds(5);
    settings.handshake.releaseDelay = Milliseconds(0);  // both ends time the handshake alike
    settings.handshake.ctsTimeout = Milliseconds(3000);
    return settings;
}

sim::SimulatorConfig channel(double loss, double ber, int keyingMs = 0) {
    sim::SimulatorConfig config;
    config.link.modem.keyingDelay = std::chrono::milliseconds(keyingMs);
    config.link.modem.airRate = std::numeric_limits<double>::infinity();
    config.link.modem.lineFormat.baud = kFastBaud;
    config.link.lossRate = loss;
    config.link.bitErrorRate = ber;
    config.link.seed = 20261215;
    return config;
}

class LinkTestBars : public ::testing::Test {
  protected:
    comm::PumpedMainThread mainThread_;
    std::unique_ptr<sim::BackgroundSimulator> simulator_;
    std::unique_ptr<testsupport::LinkStation> a_;
    std::unique_ptr<testsupport::LinkStation> b_;

    void run(const sim::SimulatorConfig& config, const eval::LinkTestSettings& atA,
             const eval::LinkTestSettings& atB) {
        simulator_ = std::make_unique<sim::BackgroundSimulator>(config);
        a_ = std::make_unique<testsupport::LinkStation>(mainThread_, simulator_->urlA(), atA,
                                                        kFastBaud);
        b_ = std::make_unique<testsupport::LinkStation>(mainThread_, simulator_->urlB(), atB,
                                                        kFastBaud);
        b_->engine.start();
        a_->engine.start();
        const bool ended = mainThread_.pumpUntil(
            [&] {
                a_->engine.poll();
                b_->engine.poll();
                return !a_->engine.running() && !b_->engine.running();
            },
            std::chrono::seconds(90));
        ASSERT_TRUE(ended) << "the test did not end";
        ASSERT_TRUE(mainThread_.reports().empty()) << mainThread_.reports().front();
    }
};

TEST_F(LinkTestBars, WithoutImpairmentTenThousandFramesArriveWhole) {
    run(channel(0, 0), sender(10'000), listener(eval::LinkRole::Receiver));
    const auto report = b_->engine.report();
    EXPECT_EQ(a_->engine.report().transmitted, 10'000u);
    EXPECT_EQ(report.sent, 10'000u);
    EXPECT_EQ(report.counts.good, 10'000u);
    EXPECT_EQ(report.counts.corrupted + report.counts.lost + report.counts.duplicated +
                  report.counts.outOfOrder + report.counts.byteErrors,
              0u);
}

TEST_F(LinkTestBars, FrameLossFollowsTheByteLossRate) {
    const double p = 0.002;
    run(channel(p, 0), sender(2'000), listener(eval::LinkRole::Receiver));
    const std::uint64_t sent = a_->engine.report().transmitted;
    ASSERT_EQ(sent, 2'000u);
    const auto counts = b_->engine.report().counts;
    // A frame arrives whole only if none of its bytes is lost.
    const auto interval = binomialInterval999(sent, 1.0 - std::pow(1.0 - p, kWire));
    const double notGood = static_cast<double>(sent - counts.good);
    EXPECT_TRUE(interval.contains(notGood)) << notGood << " not in " << interval;
    EXPECT_EQ(counts.good + counts.corrupted + counts.lost, sent);
}

TEST_F(LinkTestBars, CorruptedFramesAndByteErrorsFollowTheBitErrorRate) {
    const double b = 2e-4;
    run(channel(0, b), sender(2'000), listener(eval::LinkRole::Receiver));
    const std::uint64_t sent = a_->engine.report().transmitted;
    ASSERT_EQ(sent, 2'000u);
    const auto counts = b_->engine.report().counts;
    // A bit error in the 10 header bytes loses the frame (the receiver cannot trust its
    // number); one elsewhere corrupts it.
    const double headerWhole = std::pow(1.0 - b, 8.0 * eval::kFrameHeaderSize);
    const double frameWhole = std::pow(1.0 - b, 8.0 * kWire);
    const auto lost = binomialInterval999(sent, 1.0 - headerWhole);
    const auto corrupted = binomialInterval999(sent, headerWhole - frameWhole);
    EXPECT_TRUE(lost.contains(static_cast<double>(counts.lost))) << counts.lost << " " << lost;
    EXPECT_TRUE(corrupted.contains(static_cast<double>(counts.corrupted)))
        << counts.corrupted << " not in " << corrupted;
    // Payload bytes of frames with a whole header are each wrong with 1 − (1 − b)^8.
    const auto byteErrors = binomialInterval999(counts.payloadBytes, 1.0 - std::pow(1.0 - b, 8.0));
    EXPECT_TRUE(byteErrors.contains(static_cast<double>(counts.byteErrors)))
        << counts.byteErrors << " not in " << byteErrors;
}

TEST_F(LinkTestBars, KeyUpDelayIsTheModemsKeyingDelay) {
    run(channel(0, 0, 80), sender(15), listener(eval::LinkRole::Receiver));
    const auto keyUp = a_->engine.report().keyUpMs;
    ASSERT_TRUE(keyUp.has_value());
    EXPECT_GE(keyUp->median, 80.0);
    EXPECT_LE(keyUp->median, 90.0);
}

TEST_F(LinkTestBars, AnEchoAnswersEveryFrameAfterItsTurnaround) {
    auto settings = sender(20);
    settings.awaitEcho = true;
    run(channel(0, 0, 10), settings, listener(eval::LinkRole::Echo));
    const auto report = a_->engine.report();
    EXPECT_EQ(report.counts.good, 20u);
    ASSERT_TRUE(report.roundTripMs.has_value());
    EXPECT_GE(report.roundTripMs->min, 5.0 + 10.0) << "turnaround and the echo's keying delay";
    EXPECT_EQ(b_->engine.report().transmitted, 20u);
}

}  // namespace
