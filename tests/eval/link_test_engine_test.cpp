// The engine on two in-process stations joined by an ideal half-duplex radio, on a clock the
// test moves from one deadline to the next: counting, the handshake's timing and the echo's
// round trip come out exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>

#include "eval/link_report_writer.h"
#include "eval/link_test_engine.h"

namespace {

using eval::LinkRole;
using eval::Milliseconds;
using eval::TimePoint;

constexpr Milliseconds kKeying{30};

// One end of the radio: CTS comes `kKeying` after RTS on (unless refused); bytes written go to
// the other end at once, unless that end transmits itself. The other end's RTS is this end's
// carrier.
class RadioEnd : public eval::LinkLine {
  public:
    explicit RadioEnd(const TimePoint& now) : now_(now) {}

    void setRts(bool on) override {
        failIfGone();
        if (on && !rts_)
            rtsOnAt_ = now_;
        if (!on && rts_) {
            wasGranted_ = grantsCts && now_ >= rtsOnAt_ + kKeying;
            rtsOffAt_ = now_;
        }
        rts_ = on;
        rtsChanges.push_back(on);
        rtsTimes.emplace_back(on, now_);
    }
    bool cts() override {
        failIfGone();
        if (wasGranted_ && now_ < rtsOffAt_ + staleCts)
            return true;  // the report of the fall has not come yet, whatever RTS does now
        return grantsCts && rts_ && now_ >= rtsOnAt_ + kKeying;
    }
    bool carrier() override {
        failIfGone();
        return other->rts_;
    }
    eval::Nanoseconds characterTime() override { return characterTime_; }
    void write(std::span<const std::uint8_t> bytes) override {
        failIfGone();
        const bool dropped = dropWritesFrom && writtenAt.size() >= *dropWritesFrom;
        if (!other->rts_ && !dropped && writtenAt.size() != dropWrite)
            other->inbox_.insert(other->inbox_.end(), bytes.begin(), bytes.end());
        writtenAt.push_back(now_);
    }
    bool outputPending() override {
        failIfGone();
        return false;
    }
    std::size_t read(std::span<std::uint8_t> buffer) override {
        failIfGone();
        const std::size_t count = std::min(buffer.size(), inbox_.size());
        std::copy_n(inbox_.begin(), count, buffer.begin());
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }

    bool hasInput() const { return !inbox_.empty(); }
    std::optional<TimePoint> ctsDue() const {
        if (grantsCts && rts_ && now_ < rtsOnAt_ + kKeying)
            return rtsOnAt_ + kKeying;
        return std::nullopt;
    }

    RadioEnd* other = nullptr;
    bool grantsCts = true;
    /// Each byte's time on the serial line; bytes still arrive at once.
    eval::Nanoseconds characterTime_{0};
    std::vector<TimePoint> writtenAt;
    std::vector<std::pair<bool, TimePoint>> rtsTimes;
    /// How long CTS still reads on after RTS off, as a port reported from afar shows it.
    Milliseconds staleCts{0};
    std::vector<bool> rtsChanges;
    /// The device has gone: every call fails, as a port's do then.
    bool gone = false;
    /// Transmissions lost on the air: the one with this index, and all from that index on.
    std::size_t dropWrite = SIZE_MAX;
    std::optional<std::size_t> dropWritesFrom;

  private:
    void failIfGone() const {
        if (gone)
            throw std::runtime_error("Error calling comm function (19), No such device");
    }

    const TimePoint& now_;
    bool rts_ = false;
    bool wasGranted_ = false;
    TimePoint rtsOnAt_{};
    TimePoint rtsOffAt_{};
    std::deque<std::uint8_t> inbox_;
};

class LinkTestEngine : public ::testing::Test {
  protected:
    TimePoint now_{};
    RadioEnd a_{now_};
    RadioEnd b_{now_};

    void SetUp() override {
        a_.other = &b_;
        b_.other = &a_;
    }

    eval::LinkTestEngine engine(RadioEnd& end, eval::LinkTestSettings settings) {
        return eval::LinkTestEngine(
            end, [this] { return now_; }, settings);
    }

    // Runs both engines, moving the clock to the next thing either waits for.
    void run(eval::LinkTestEngine& first, RadioEnd& firstEnd, eval::LinkTestEngine& second,
             RadioEnd& secondEnd) {
        first.start();
        second.start();
        for (int step = 0; step < 1'000'000 && (first.running() || second.running()); ++step) {
            for (auto [engine, end] : {std::pair{&first, &firstEnd}, {&second, &secondEnd}}) {
                if (end->hasInput())
                    engine->bytesArrived();
                engine->poll();
            }
            if (firstEnd.hasInput() || secondEnd.hasInput())
                continue;  // bytes arrive as an event, at once
            if (!first.running() && !second.running())
                break;
            std::optional<TimePoint> next;
            for (auto due : {first.nextDeadline(), second.nextDeadline(), firstEnd.ctsDue(),
                             secondEnd.ctsDue()})
                if (due && (!next || *due < *next))
                    next = due;
            ASSERT_TRUE(next.has_value()) << "nothing left to wait for";
            now_ = std::max(now_, *next);
        }
        ASSERT_FALSE(first.running() || second.running()) << "the test did not end";
    }
};

eval::LinkTestSettings sender(std::uint32_t frames, bool awaitEcho = false) {
    eval::LinkTestSettings settings;
    settings.frames = frames;
    settings.payloadLength = 40;
    settings.pause = Milliseconds(5);
    settings.awaitEcho = awaitEcho;
    return settings;
}

eval::LinkTestSettings listener(LinkRole role) {
    eval::LinkTestSettings settings;
    settings.role = role;
    settings.turnaround = Milliseconds(25);
    settings.idleTimeout = Milliseconds(3000);
    return settings;
}

TEST_F(LinkTestEngine, ReceiverCountsEveryFrameOfAPerfectLinkAndEndsWithTheSender) {
    auto tx = engine(a_, sender(20));
    auto rx = engine(b_, listener(LinkRole::Receiver));
    run(tx, a_, rx, b_);
    const auto received = rx.report();
    EXPECT_EQ(received.sent, 20u);
    EXPECT_EQ(received.counts.good, 20u);
    EXPECT_EQ(received.counts.lost + received.counts.corrupted, 0u);
    EXPECT_EQ(received.counts.endFrames, 1u) << "the first end frame ends the test";
    EXPECT_EQ(received.outcome, eval::LinkOutcome::Completed);
    EXPECT_FALSE(received.perLowerBound);
    EXPECT_DOUBLE_EQ(*received.perPercent, 0.0);
    const auto sent = tx.report();
    EXPECT_EQ(sent.transmitted, 20u);
    EXPECT_FALSE(sent.perPercent.has_value()) << "a one-way sender cannot know";
    ASSERT_TRUE(sent.keyUpMs.has_value());
    EXPECT_EQ(sent.keyUpMs->count, 20u);
    EXPECT_DOUBLE_EQ(sent.keyUpMs->median, static_cast<double>(kKeying.count()));
    EXPECT_NE(eval::reportJson(sent).find("\"round_trip_ms\": {\"min\": null"), std::string::npos);
    EXPECT_EQ(sent.outcome, eval::LinkOutcome::Completed);
    EXPECT_FALSE(sent.linkBytesPerSecond.has_value()) << "a one-way sender cannot know";
    // The link's rate over the span the frames arrived in, not diluted by the wait before.
    ASSERT_TRUE(received.linkBytesPerSecond.has_value());
    ASSERT_TRUE(received.netBytesPerSecond.has_value());
    EXPECT_GT(*received.linkBytesPerSecond, *received.netBytesPerSecond);
}

TEST_F(LinkTestEngine, EchoGivesTheRoundTripOfEveryFrame) {
    auto tx = engine(a_, sender(10, true));
    auto echo = engine(b_, listener(LinkRole::Echo));
    run(tx, a_, echo, b_);
    const auto report = tx.report();
    EXPECT_EQ(report.counts.good, 10u);
    EXPECT_DOUBLE_EQ(*report.perPercent, 0.0);
    ASSERT_TRUE(report.roundTripMs.has_value());
    // Written at CTS; the echo hears it at once, and answers once the sender's carrier has
    // been off for the carrier gap (the sender keeps RTS on for its release delay, longer than
    // the echo's turnaround): release delay, carrier gap and the echo's keying.
    const eval::HandshakeTiming timing;
    const double expected = static_cast<double>(timing.releaseDelay.count()) +
                            static_cast<double>(timing.carrierGap.count()) +
                            static_cast<double>(kKeying.count());
    EXPECT_DOUBLE_EQ(report.roundTripMs->min, expected);
    EXPECT_DOUBLE_EQ(report.roundTripMs->max, expected);
    EXPECT_EQ(echo.report().transmitted, 10u);
    EXPECT_TRUE(echo.finished()) << "the end frames end the echo";
}

TEST_F(LinkTestEngine, AMissingCtsIsCountedAndTheTestGoesOn) {
    a_.grantsCts = false;
    auto tx = engine(a_, sender(4));
    auto rx = engine(b_, listener(LinkRole::Receiver));
    run(tx, a_, rx, b_);
    const auto report = tx.report();
    EXPECT_EQ(report.ctsTimeouts, 5u) << "four frames and the end frames";
    EXPECT_EQ(report.transmitted, 0u);
    EXPECT_EQ(tx.frames().size(), 4u);
    EXPECT_EQ(a_.rtsChanges.back(), false) << "RTS is dropped after each timeout";
    EXPECT_EQ(rx.report().counts.good, 0u);
    EXPECT_TRUE(rx.finished()) << "the receiver gives up after its idle timeout";
    EXPECT_EQ(report.outcome, eval::LinkOutcome::NoCts);
    EXPECT_EQ(rx.report().outcome, eval::LinkOutcome::NothingReceived);
}

TEST_F(LinkTestEngine, ACtsStillReportedFromTheLastFrameIsNoGrantForTheNext) {
    a_.staleCts = Milliseconds(12);
    auto settings = sender(10);
    settings.pause = Milliseconds(0);
    auto tx = engine(a_, settings);
    auto rx = engine(b_, listener(LinkRole::Receiver));
    run(tx, a_, rx, b_);
    const auto keyUp = tx.report().keyUpMs;
    ASSERT_TRUE(keyUp.has_value());
    EXPECT_DOUBLE_EQ(keyUp->min, static_cast<double>(kKeying.count()));
    EXPECT_EQ(rx.report().counts.good, 10u);
}

TEST_F(LinkTestEngine, LostEchoesCountAsLostFrames) {
    auto tx = engine(a_, sender(6, true));
    auto rx = engine(b_, listener(LinkRole::Receiver));  // hears, but never answers
    run(tx, a_, rx, b_);
    const auto report = tx.report();
    EXPECT_EQ(report.counts.lost, 6u);
    EXPECT_DOUBLE_EQ(*report.perPercent, 100.0);
    EXPECT_TRUE(std::all_of(tx.frames().begin(), tx.frames().end(), [](const auto& frame) {
        return frame.status == eval::FrameRecord::Status::EchoMissing;
    }));
    EXPECT_EQ(report.outcome, eval::LinkOutcome::NothingReceived) << "no echo answered";
    EXPECT_EQ(rx.report().outcome, eval::LinkOutcome::Completed);
}

// A receiver whose end-of-test frames never came counts sent from the highest number it saw:
// frames lost after it are not counted, so its PER is a lower bound, and it says so.
TEST_F(LinkTestEngine, WithoutTheEndFrameTheReceiverSaysItsPerIsALowerBound) {
    a_.dropWrite = 3;
    a_.dropWritesFrom = 8;  // frames 8 and 9 and the end frames
    auto tx = engine(a_, sender(10));
    auto rx = engine(b_, listener(LinkRole::Receiver));
    run(tx, a_, rx, b_);
    const auto report = rx.report();
    EXPECT_EQ(report.outcome, eval::LinkOutcome::EndFrameMissing);
    EXPECT_TRUE(report.finished) << "it ran to its idle timeout";
    EXPECT_EQ(report.sent, 8u);
    EXPECT_EQ(report.counts.good, 7u);
    EXPECT_EQ(report.counts.lost, 1u);
    EXPECT_TRUE(report.perLowerBound);
    EXPECT_DOUBLE_EQ(*report.perPercent, 12.5) << "the truth, 3 of 10, is higher";
    EXPECT_NE(eval::reportJson(report).find("\"per_lower_bound\": true"), std::string::npos);
    EXPECT_NE(eval::reportText(report).find("PER: at least 12.500 %"), std::string::npos)
        << eval::reportText(report);
    EXPECT_EQ(tx.report().outcome, eval::LinkOutcome::Completed);
}

// Answers that come after the echo timeout are late: counted as such, with their round trip,
// and they end no wait for a later frame.
TEST_F(LinkTestEngine, LateAnswersAreCountedAsLateWithTheirRoundTrip) {
    auto settings = sender(8, true);
    settings.echoTimeout = Milliseconds(100);
    auto tx = engine(a_, settings);
    auto echoSettings = listener(LinkRole::Echo);
    echoSettings.turnaround = Milliseconds(150);
    auto echo = engine(b_, echoSettings);
    run(tx, a_, echo, b_);
    const auto report = tx.report();
    const auto& frames = tx.frames();
    const auto late = static_cast<std::uint64_t>(std::count_if(
        frames.begin(), frames.end(),
        [](const auto& frame) { return frame.status == eval::FrameRecord::Status::Late; }));
    EXPECT_GT(late, 0u);
    EXPECT_EQ(report.late, late);
    std::uint64_t withRoundTrip = 0;
    for (const auto& frame : frames) {
        if (frame.status == eval::FrameRecord::Status::Late) {
            ASSERT_TRUE(frame.roundTripMs.has_value());
            EXPECT_GT(*frame.roundTripMs, 100.0);
        }
        withRoundTrip += frame.roundTripMs.has_value() ? 1 : 0;
    }
    ASSERT_TRUE(report.roundTripMs.has_value());
    EXPECT_EQ(report.roundTripMs->count, withRoundTrip);
    EXPECT_NE(eval::reportJson(report).find("\"late\": " + std::to_string(late)),
              std::string::npos);
}

// The device goes away at each moment of a test: abandoning it throws nothing, whatever the
// line does, and the report says the device was lost and why.
TEST_F(LinkTestEngine, ATestWhoseDeviceIsGoneEndsWithoutThrowingAtEveryMoment) {
    struct Case {
        const char* moment;
        eval::LinkTestSettings settings;
        bool ctsGranted;
        // Polls until the engine is at that moment.
        std::function<bool(const RadioEnd&)> reached;
    };
    auto keyed = [](const RadioEnd& end) {
        return !end.rtsChanges.empty() && end.rtsChanges.back();
    };
    const Case cases[] = {
        {"idle receiver", listener(LinkRole::Receiver), true, [](const RadioEnd&) { return true; }},
        {"idle echo", listener(LinkRole::Echo), true, [](const RadioEnd&) { return true; }},
        {"keyed, waiting for CTS", sender(10), false, keyed},
        {"sending", sender(10), true,
         [&](const RadioEnd& end) { return !end.writtenAt.empty() && keyed(end); }},
        {"waiting for an answer", sender(10, true), true,
         [&](const RadioEnd& end) { return !end.writtenAt.empty() && !keyed(end); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        RadioEnd end{now_};
        RadioEnd far{now_};
        end.other = &far;
        far.other = &end;
        end.grantsCts = c.ctsGranted;
        end.characterTime_ = std::chrono::milliseconds(1);
        auto station = engine(end, c.settings);
        station.start();
        for (int step = 0; step < 1000 && !c.reached(end); ++step) {
            now_ = std::max(now_, station.nextDeadline().value_or(now_ + Milliseconds(1)));
            station.poll();
        }
        ASSERT_TRUE(c.reached(end));
        ASSERT_TRUE(station.running());
        end.gone = true;
        EXPECT_ANY_THROW(station.poll()) << "the line's failure reaches the owner";
        EXPECT_NO_THROW(station.abandon(eval::LinkOutcome::DeviceLost, "No such device"));
        EXPECT_NO_THROW(station.stop());
        const auto report = station.report();
        EXPECT_FALSE(station.running());
        EXPECT_FALSE(report.finished);
        EXPECT_EQ(report.outcome, eval::LinkOutcome::DeviceLost) << "the first end holds";
        EXPECT_EQ(report.reason, "No such device");
        EXPECT_NE(eval::reportJson(report).find("\"outcome\": \"device_lost\""), std::string::npos);
        EXPECT_EQ(eval::reportText(report).find("null"), std::string::npos)
            << eval::reportText(report);
    }
}

// A network port calls bytes gone once they are in its socket: RTS must stay on for the bytes'
// time on the serial line all the same, and the figures may not claim more than the line
// carries.
TEST_F(LinkTestEngine, RtsStaysOnForTheBytesTimeOnTheLineAndNoFigureExceedsIt) {
    a_.characterTime_ = std::chrono::milliseconds(1);  // 1000 bytes per second at most
    auto settings = sender(5);
    settings.pause = Milliseconds(0);
    auto tx = engine(a_, settings);
    auto rx = engine(b_, listener(LinkRole::Receiver));
    run(tx, a_, rx, b_);
    const auto frameBytes = eval::encodeDataFrame(0, settings.payloadLength).size();
    ASSERT_EQ(a_.writtenAt.size(), 6u) << "five frames and the end frames";
    for (std::size_t i = 0; i < a_.writtenAt.size(); ++i) {
        const auto rtsOff = std::find_if(a_.rtsTimes.begin(), a_.rtsTimes.end(), [&](auto& t) {
            return !t.first && t.second > a_.writtenAt[i];
        });
        ASSERT_NE(rtsOff, a_.rtsTimes.end());
        const auto bytes = i < 5 ? frameBytes : 3 * eval::encodeEndFrame(5).size();
        EXPECT_GE(rtsOff->second, a_.writtenAt[i] + Milliseconds(bytes) + Milliseconds(20))
            << "transmission " << i << ": wire time and release delay";
    }
    const auto report = tx.report();
    EXPECT_EQ(report.sent, 5u);
    EXPECT_LE(report.serialLineBytesPerSecond, 1000.0);
    EXPECT_GT(report.serialLineBytesPerSecond, 300.0);
    EXPECT_LE(report.rtsOnShare, 1.0);
}

// An echo that keeps its carrier on long after its answer (here its release delay): the sender
// keys only once that carrier has been off for the gap, so no frame meets a deaf echo.
TEST_F(LinkTestEngine, TheSenderListensBeforeItTalks) {
    auto settings = sender(10, true);
    settings.pause = Milliseconds(0);
    auto tx = engine(a_, settings);
    auto echoSettings = listener(LinkRole::Echo);
    echoSettings.handshake.releaseDelay = Milliseconds(80);
    auto echo = engine(b_, echoSettings);
    run(tx, a_, echo, b_);
    EXPECT_EQ(tx.report().counts.good, 10u);
    EXPECT_DOUBLE_EQ(*tx.report().perPercent, 0.0);
    // Every RTS on of the sender comes at least the gap after the echo's last RTS off.
    for (const auto& [on, at] : a_.rtsTimes) {
        if (!on)
            continue;
        std::optional<TimePoint> echoOff;
        bool echoOn = false;
        for (const auto& [echoRts, echoAt] : b_.rtsTimes) {
            if (echoAt > at)
                break;
            if (echoOn && !echoRts)
                echoOff = echoAt;
            echoOn = echoRts;
        }
        EXPECT_FALSE(echoOn);
        if (echoOff) {
            EXPECT_GE(at, *echoOff + eval::HandshakeTiming{}.carrierGap);
        }
    }
}

// Stopped (by the user, a signal or a lost device), a test is not finished, and a frame cut
// off on the line is not counted as sent.
TEST_F(LinkTestEngine, AStoppedTestIsNotFinishedAndCountsOnlyWholeFrames) {
    a_.characterTime_ = std::chrono::milliseconds(1);
    auto tx = engine(a_, sender(10));
    tx.start();
    for (int step = 0; step < 1000 && a_.writtenAt.size() < 3; ++step) {
        now_ = std::max(now_, tx.nextDeadline().value_or(now_));
        tx.poll();
    }
    ASSERT_EQ(a_.writtenAt.size(), 3u);
    tx.stop();
    const auto report = tx.report();
    EXPECT_FALSE(report.finished);
    EXPECT_FALSE(tx.finished());
    EXPECT_FALSE(tx.running());
    EXPECT_EQ(report.sent, 2u) << "the third frame was still on the line";
    EXPECT_EQ(a_.rtsChanges.back(), false);
    EXPECT_NE(eval::reportJson(report).find("\"finished\": false"), std::string::npos);
}

}  // namespace
