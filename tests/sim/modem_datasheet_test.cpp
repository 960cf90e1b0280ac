// A modem's datasheet figures on virtual time: key-up spread, transmit buffer that drops or
// holds CTS off, carrier hold and receiver turnaround, each checked against the counters and
// the log lines that a measurement takes as its truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "modem_bench.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

LinkConfig datasheet(Duration keyingDelay) {
    LinkConfig config;
    config.modem.keyingDelay = keyingDelay;
    return config;
}

double millisecondsOf(Duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The numbers that follow `what` in each line of `log` that has it.
std::vector<double> numbersAfter(const std::string& log, const std::string& what) {
    std::vector<double> numbers;
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        numbers.push_back(std::stod(log.substr(at + what.size())));
    return numbers;
}

// Raises RTS `count` times and returns how long CTS took each time, as the PC saw it (the
// virtual clock runs each timer at its own due time).
std::vector<Duration> keyUps(Bench& bench, int count) {
    std::vector<Duration> delays;
    Modem& a = bench.link.a();
    for (int i = 0; i < count; ++i) {
        const Time raised = bench.clock.now();
        const std::size_t before = bench.pcA.lineChanges.size();
        a.setRts(true);
        bench.clock.advance(std::chrono::seconds(1));
        for (std::size_t change = before; change < bench.pcA.lineChanges.size(); ++change) {
            if (bench.pcA.lineChanges[change].second.cts) {
                delays.push_back(bench.pcA.lineChanges[change].first - raised);
                break;
            }
        }
        a.setRts(false);
        bench.clock.advance(milliseconds(5));
    }
    EXPECT_EQ(delays.size(), static_cast<std::size_t>(count)) << "CTS came every time";
    return delays;
}

TEST(ModemDatasheetTest, KeyUpDelaysSpreadUniformlyAroundTheKeyingDelayAsSeeded) {
    LinkConfig config = datasheet(milliseconds(200));
    config.modem.keyingJitter = milliseconds(20);
    config.seed = 5;
    std::ostringstream log;
    std::vector<Duration> delays;
    {
        Bench bench(config, &log);
        delays = keyUps(bench, 300);
        EXPECT_EQ(bench.link.a().counters().keyUps, 300u);
        const double total =
            millisecondsOf(std::accumulate(delays.begin(), delays.end(), Duration{0}));
        // The counter sums whole microseconds.
        EXPECT_NEAR(static_cast<double>(bench.link.a().counters().keyingMicroseconds) / 1000.0,
                    total, 300 * 0.001);
    }
    const auto [shortest, longest] = std::minmax_element(delays.begin(), delays.end());
    EXPECT_GE(*shortest, milliseconds(180));
    EXPECT_LE(*longest, milliseconds(220));
    EXPECT_LT(*shortest, milliseconds(184)) << "the spread reaches its ends";
    EXPECT_GT(*longest, milliseconds(216));
    double mean = 0;
    for (const Duration delay : delays)
        mean += millisecondsOf(delay) / static_cast<double>(delays.size());
    EXPECT_NEAR(mean, 200.0, 2.0);  // uniform: standard error 20 / sqrt(3 * 300) = 0.67 ms

    // The log names each delay drawn, to the microsecond.
    const std::vector<double> drawn = numbersAfter(log.str(), "A key-up delay drawn: ");
    ASSERT_EQ(drawn.size(), delays.size());
    for (std::size_t i = 0; i < drawn.size(); ++i)
        EXPECT_NEAR(drawn[i], millisecondsOf(delays[i]), 0.0015) << i;

    // The same seed draws the same delays, another seed others; no spread draws nothing.
    Bench again(config);
    EXPECT_EQ(keyUps(again, 300), delays);
    config.seed = 6;
    Bench other(config);
    EXPECT_NE(keyUps(other, 300), delays);
    std::ostringstream fixedLog;
    Bench fixed(datasheet(milliseconds(200)), &fixedLog);
    for (const Duration delay : keyUps(fixed, 10))
        EXPECT_EQ(delay, milliseconds(200));
    EXPECT_EQ(fixedLog.str().find("drawn"), std::string::npos);
}

// What the PC sees of CTS while it sends `count` bytes: one at a time, each when CTS is on if
// `obeysCts`, else all at once.
struct BufferRun {
    ModemCounters counters;
    std::vector<std::pair<Time, bool>> ctsChanges;  // while RTS is on
    std::string log;
};

BufferRun fillBuffer(const ModemConfig& modem, std::size_t count, bool obeysCts) {
    LinkConfig config;
    config.modem = modem;
    std::ostringstream log;
    BufferRun run;
    {
        Bench bench(config, &log);
        Modem& a = bench.link.a();
        bench.keyUp(a);
        const std::size_t before = bench.pcA.lineChanges.size();
        if (obeysCts) {
            for (std::size_t sent = 0; sent < count;) {
                if (a.lines().cts) {
                    bench.send(a, "x");
                    ++sent;
                    bench.clock.advance(lineTime(1));
                } else {
                    bench.clock.advance(std::chrono::microseconds(100));
                }
            }
        } else {
            a.receiveFromPc(std::vector<std::uint8_t>(count, 'x'));
            bench.clock.advance(lineTime(count));
        }
        bench.clock.advance(std::chrono::seconds(60));
        for (std::size_t i = before; i < bench.pcA.lineChanges.size(); ++i)
            run.ctsChanges.emplace_back(bench.pcA.lineChanges[i].first,
                                        bench.pcA.lineChanges[i].second.cts);
        run.counters = a.counters();
    }
    run.log = log.str();
    return run;
}

TEST(ModemDatasheetTest, AFullTransmitBufferDropsOrHoldsCtsOffAsConfigured) {
    // A fast modem with a small buffer that drops; the line (960 B/s) outruns its air.
    ModemConfig dropping;
    dropping.airRate = 480;
    dropping.transmitBufferSize = 174;
    const BufferRun dropped = fillBuffer(dropping, 1000, true);
    EXPECT_TRUE(dropped.ctsChanges.empty()) << "CTS stays on";
    EXPECT_EQ(dropped.counters.ctsFlowOffs, 0u);
    EXPECT_GT(dropped.counters.droppedBufferFull, 0u);
    EXPECT_EQ(dropped.counters.sentOnAir + dropped.counters.droppedBufferFull, 1000u);
    EXPECT_EQ(numbersAfter(dropped.log, "A dropped, buffer full: ").empty(), false);

    // A slow modem with 1 kB that drops CTS 24 bytes before full and raises it at half.
    ModemConfig holding;
    holding.airRate = 480;
    holding.transmitBufferSize = 1024;
    holding.ctsHighWater = 1000;
    holding.ctsLowWater = 500;
    const BufferRun held = fillBuffer(holding, 3000, true);
    EXPECT_EQ(held.counters.droppedBufferFull, 0u) << "a PC that obeys CTS loses nothing";
    EXPECT_EQ(held.counters.sentOnAir, 3000u);
    ASSERT_GE(held.ctsChanges.size(), 2u);
    EXPECT_FALSE(held.ctsChanges[0].second);
    EXPECT_TRUE(held.ctsChanges[1].second);
    EXPECT_EQ(held.counters.ctsFlowOffs, static_cast<std::uint64_t>(std::count_if(
                                             held.ctsChanges.begin(), held.ctsChanges.end(),
                                             [](const auto& change) { return !change.second; })));
    // Off at 1000 bytes held, on again at 500: the air has sent 500 bytes in between.
    EXPECT_NEAR(millisecondsOf(held.ctsChanges[1].first - held.ctsChanges[0].first),
                500.0 / 480.0 * 1000.0, 1000.0 / 480.0 + 0.01);
    const std::vector<double> levels = numbersAfter(held.log, "A flow control: ");
    ASSERT_GE(levels.size(), 2u);
    EXPECT_EQ(levels[0], 1000.0);
    EXPECT_EQ(levels[1], 500.0);

    // A PC that ignores CTS fills the rest of the buffer, and then loses bytes.
    const BufferRun ignored = fillBuffer(holding, 4000, false);
    EXPECT_EQ(ignored.counters.ctsFlowOffs, 1u);
    EXPECT_GT(ignored.counters.droppedBufferFull, 0u);
    EXPECT_EQ(ignored.counters.sentOnAir + ignored.counters.droppedBufferFull, 4000u);
}

TEST(ModemDatasheetTest, TheCarrierIsHeldAfterTheLastByteAndRtsThenGetsCtsAtOnce) {
    LinkConfig config = datasheet(milliseconds(50));
    config.modem.carrierHold = milliseconds(100);
    config.modem.airRate = 1000;
    Bench bench(config);
    Modem& a = bench.link.a();
    Modem& b = bench.link.b();
    bench.keyUp(a);
    bench.send(a, "xyz");
    bench.clock.advance(lineTime(3));
    a.setRts(false);
    while (a.counters().sentOnAir < 3)
        bench.clock.advance(std::chrono::microseconds(1));
    const Time lastByte = bench.clock.now();

    bench.clock.advance(milliseconds(100) - Duration{1});
    EXPECT_TRUE(b.lines().dcd);
    EXPECT_TRUE(a.transmitting()) << "a modem holding its carrier cannot receive";
    bench.clock.advance(Duration{1});
    EXPECT_FALSE(b.lines().dcd);
    const auto changes = std::count_if(bench.pcB.lineChanges.begin(), bench.pcB.lineChanges.end(),
                                       [&](const auto& change) { return change.first > lastByte; });
    EXPECT_EQ(changes, 1) << "DCD off, exactly when the hold ends";

    // RTS on within the hold: the transmitter is still keyed, CTS comes at once.
    bench.keyUp(a);
    bench.send(a, "u");
    bench.clock.advance(lineTime(1) + milliseconds(1));
    a.setRts(false);
    bench.clock.advance(milliseconds(50));
    a.setRts(true);
    EXPECT_TRUE(a.lines().cts);
    EXPECT_EQ(a.counters().keyUps, 2u);
    EXPECT_TRUE(b.lines().dcd);
}

TEST(ModemDatasheetTest, TheReceiverIsDeafForItsTurnaroundAfterItsOwnTransmission) {
    LinkConfig config = datasheet(milliseconds(20));
    config.modem.turnaround = milliseconds(50);
    std::ostringstream log;
    {
        Bench bench(config, &log);
        Modem& a = bench.link.a();
        bench.keyUp(a);
        a.setRts(false);  // nothing sent: off the air at once
        ASSERT_FALSE(a.transmitting());
        bench.clock.advance(milliseconds(50) - Duration{1});
        a.receiveFromAir('x');
        a.receiveFromAir('y');
        bench.clock.advance(Duration{1});
        a.receiveFromAir('z');
        bench.clock.advance(milliseconds(10));
        EXPECT_EQ(bench.pcA.text(), "z");
        EXPECT_EQ(a.counters().lostTurnaround, 2u);
        EXPECT_EQ(a.counters().lostHalfDuplex, 0u);
        // Modem B did not transmit: it hears at once.
        bench.link.b().receiveFromAir('b');
        bench.clock.advance(milliseconds(10));
        EXPECT_EQ(bench.pcB.text(), "b");
    }
    EXPECT_EQ(numbersAfter(log.str(), "A lost, receiver turning around: "), std::vector<double>{2});
}

}  // namespace
}  // namespace sim
