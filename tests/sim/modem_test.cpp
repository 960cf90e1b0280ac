// The two-modem radio link on virtual time: keying delay, half duplex, drops while CTS is off,
// delivery at the pace of the serial lines and the air, seeded loss and garbling by mismatched
// line formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "modem_bench.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

constexpr Duration kKeyingDelay = milliseconds(20);
constexpr Duration kBytePeriod = milliseconds(1);

LinkConfig testConfig(double lossRate = 0.0, std::uint64_t seed = 1) {
    LinkConfig config;
    config.modem.keyingDelay = kKeyingDelay;
    config.modem.airRate = 1000.0;
    config.lossRate = lossRate;
    config.seed = seed;
    return config;
}

TEST(ModemTest, GrantsCtsExactlyAfterTheKeyingDelayAndWithdrawsItWithRts) {
    Bench bench(testConfig());
    Modem& a = bench.link.a();
    a.setRts(true);
    bench.clock.advance(kKeyingDelay - Duration{1});
    EXPECT_FALSE(a.lines().cts);
    EXPECT_FALSE(bench.pcA.everSawCts());

    bench.clock.advance(Duration{1});
    ASSERT_TRUE(a.lines().cts);
    const ModemLines granted{.cts = true, .dsr = true};
    EXPECT_EQ(bench.pcA.lineChanges.back(), std::make_pair(Time{kKeyingDelay}, granted));
    // The other modem hears the carrier from the same moment.
    EXPECT_EQ(bench.pcB.lineChanges.back().first, Time{kKeyingDelay});
    EXPECT_TRUE(bench.pcB.lineChanges.back().second.dcd);

    a.setRts(false);
    EXPECT_FALSE(a.lines().cts);
    EXPECT_EQ(bench.pcA.lineChanges.back().first, Time{kKeyingDelay});
    EXPECT_FALSE(bench.link.b().lines().dcd);
}

TEST(ModemTest, DsrIsOnWhileAPcIsAttached) {
    Bench bench(testConfig());
    Modem& a = bench.link.a();
    EXPECT_TRUE(a.lines().dsr);
    ASSERT_FALSE(bench.pcA.lineChanges.empty());
    EXPECT_TRUE(bench.pcA.lineChanges.back().second.dsr);
    a.detach();
    EXPECT_FALSE(a.lines().dsr);
}

TEST(ModemTest, DropsAndCountsBytesSentWhileCtsIsOff) {
    Bench bench(testConfig());
    Modem& a = bench.link.a();
    bench.send(a, "ab");  // RTS off
    a.setRts(true);
    bench.clock.advance(kKeyingDelay / 2);
    bench.send(a, "c");  // still keying
    a.setRts(false);
    bench.clock.advance(kKeyingDelay);
    bench.send(a, "d");  // RTS dropped before CTS came
    bench.clock.advance(milliseconds(1000));

    EXPECT_FALSE(bench.pcA.everSawCts());
    EXPECT_EQ(a.counters().droppedCtsOff, 4u);
    EXPECT_EQ(a.counters().sentOnAir, 0u);
    EXPECT_TRUE(bench.pcB.received.empty());
}

TEST(ModemTest, DeliversInOrderAtThePaceOfLinesAndAir) {
    Bench bench(testConfig());
    bench.keyUp(bench.link.a());
    const Time start = bench.clock.now();
    bench.send(bench.link.a(), "Hallo\r");
    bench.clock.advance(milliseconds(1000));

    EXPECT_EQ(bench.pcB.text(), "Hallo\r");
    ASSERT_EQ(bench.pcB.received.size(), 6u);
    // Each byte: its time on the line into modem A, on the air, and on the line out of B.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(bench.pcB.received[i].first, start + lineTime(i + 1) + kBytePeriod + lineTime(1));
    }
    EXPECT_EQ(bench.link.a().counters().sentOnAir, 6u);
    EXPECT_EQ(bench.link.b().counters().delivered, 6u);
}

TEST(ModemTest, BytesAcceptedUnderCtsAreStillSentAfterRtsDrops) {
    Bench bench(testConfig());
    Modem& a = bench.link.a();
    bench.keyUp(a);
    bench.send(a, "xyz");
    bench.clock.advance(lineTime(3));  // the modem has taken them
    a.setRts(false);
    EXPECT_FALSE(a.lines().cts);
    EXPECT_TRUE(bench.link.b().lines().dcd);

    bench.clock.advance(kBytePeriod + lineTime(1));
    EXPECT_EQ(bench.pcB.text(), "xyz");
    EXPECT_FALSE(bench.link.b().lines().dcd);
    EXPECT_FALSE(a.transmitting());
}

TEST(ModemTest, HalfDuplexLosesWhatArrivesWhileTransmitting) {
    Bench bench(testConfig());
    Modem& a = bench.link.a();
    Modem& b = bench.link.b();
    b.setRts(true);  // keying counts as transmitting already
    bench.keyUp(a);
    bench.send(a, "abc");
    bench.clock.advance(lineTime(3) + kBytePeriod);
    EXPECT_EQ(b.counters().lostHalfDuplex, 3u);
    EXPECT_TRUE(bench.pcB.received.empty());

    bench.send(a, "de");
    bench.clock.advance(lineTime(2) + kBytePeriod);
    EXPECT_EQ(b.counters().lostHalfDuplex, 5u);
    EXPECT_TRUE(bench.pcB.received.empty());

    b.setRts(false);
    bench.send(a, "f");
    bench.clock.advance(milliseconds(10));
    EXPECT_EQ(bench.pcB.text(), "f");
    EXPECT_EQ(b.counters().lostHalfDuplex, 5u);
}

std::vector<std::uint8_t> numberedBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

bool isSubsequence(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole) {
    auto next = whole.begin();
    for (std::uint8_t byte : part) {
        next = std::find(next, whole.end(), byte);
        if (next == whole.end())
            return false;
        ++next;
    }
    return true;
}

std::pair<std::vector<std::uint8_t>, ModemCounters> runLossy(double lossRate, std::uint64_t seed) {
    Bench bench(testConfig(lossRate, seed));
    bench.keyUp(bench.link.a());
    bench.link.a().receiveFromPc(numberedBytes(500));
    bench.clock.advance(lineTime(501) + kBytePeriod);
    std::vector<std::uint8_t> received;
    for (const auto& [when, c] : bench.pcB.received)
        received.push_back(c.value);
    return {received, bench.link.b().counters()};
}

TEST(ModemTest, LossFollowsRateAndSeed) {
    const auto [first, counters] = runLossy(0.3, 7);
    EXPECT_EQ(counters.delivered + counters.lostOnAir, 500u);
    EXPECT_GT(counters.lostOnAir, 100u);
    EXPECT_LT(counters.lostOnAir, 200u);
    EXPECT_TRUE(isSubsequence(first, numberedBytes(500)));  // survivors keep their order

    EXPECT_EQ(runLossy(0.3, 7).first, first);
    EXPECT_NE(runLossy(0.3, 8).first, first);
    EXPECT_EQ(runLossy(0.0, 7).second.delivered, 500u);
    EXPECT_EQ(runLossy(1.0, 7).second.lostOnAir, 500u);
}

TEST(ModemTest, MismatchedPcLineFormatGarblesBothWays) {
    Bench bench(testConfig());
    Modem& a = bench.link.a();
    Modem& b = bench.link.b();
    // Receiving at 19200: see the hand-checked DoubleRate transfer case.
    b.setPcLineFormat(LineFormat{19200, 8, Parity::None, StopBits::One});
    bench.keyUp(a);
    bench.send(a, "U");
    bench.clock.advance(milliseconds(10));
    ASSERT_EQ(bench.pcB.received.size(), 2u);
    EXPECT_EQ(bench.pcB.received[0].second, (ReceivedChar{0x66, true}));
    EXPECT_EQ(bench.pcB.received[1].second, (ReceivedChar{0xe6}));

    // Sending 7N1: the modem reads the stop bit as data bit 7, so 'A' arrives as 0xC1.
    bench.pcB.received.clear();
    b.setPcLineFormat(kModemLineFormat);
    a.setPcLineFormat(LineFormat{9600, 7, Parity::None, StopBits::One});
    bench.send(a, "A");
    bench.clock.advance(milliseconds(10));
    ASSERT_EQ(bench.pcB.received.size(), 1u);
    EXPECT_EQ(bench.pcB.received[0].second, (ReceivedChar{0xc1}));

    // A PC that attaches anew starts at the modem's own format.
    a.detach();
    a.attach(bench.pcA);
    EXPECT_EQ(a.pcLineFormat(), kModemLineFormat);
}

// The serial side is a UART: the modem takes a PC's bytes no faster than the PC's line format
// carries them (start, data, parity and stop bits), and passes received bytes on no faster.
struct PacingCase {
    const char* name;
    LineFormat format;  // the PC's and the modem's
    Duration forTenThousand;
};

TEST(ModemTest, TheSerialSideCarriesBytesAtTheLineRate) {
    const PacingCase cases[] = {
        {"9600 8N1", kModemLineFormat, milliseconds(10'417)},
        {"19200 8N1", LineFormat{19200, 8, Parity::None, StopBits::One}, milliseconds(5'209)},
        {"9600 7E2", LineFormat{9600, 7, Parity::Even, StopBits::Two}, milliseconds(11'459)},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkConfig config = testConfig();
        config.modem.airRate = std::numeric_limits<double>::infinity();
        config.modem.lineFormat = c.format;
        config.modem.transmitBufferSize = 100'000;
        Bench bench(config);
        Modem& a = bench.link.a();
        bench.keyUp(a);
        const Time start = bench.clock.now();
        a.receiveFromPc(numberedBytes(10'000));
        bench.clock.advance(c.forTenThousand - milliseconds(2));
        EXPECT_LT(a.counters().sentOnAir, 10'000u);
        EXPECT_GT(a.counters().sentOnAir, 9'990u);
        EXPECT_FALSE(a.serialInputIdle());
        bench.clock.advance(milliseconds(2));
        EXPECT_EQ(a.counters().sentOnAir, 10'000u);
        EXPECT_TRUE(a.serialInputIdle());
        // Modem B passes them on at its own line's pace, the last one character time behind.
        bench.clock.advance(milliseconds(3));
        ASSERT_EQ(bench.pcB.received.size(), 10'000u);
        const auto last = bench.pcB.received.back().first - start;
        EXPECT_NEAR(std::chrono::duration<double>(last).count(),
                    std::chrono::duration<double>(lineTime(10'001, c.format)).count(), 1e-6);
    }
}

// Received bytes that the line to the PC cannot carry yet wait in a buffer of the modem's
// size; beyond it they are dropped and counted.
TEST(ModemTest, BytesTheLineToThePcCannotTakeYetAreBufferedThenDropped) {
    LinkConfig config = testConfig();
    config.modem.receiveBufferSize = 100;
    Bench bench(config);
    Modem& b = bench.link.b();
    for (std::uint8_t byte : numberedBytes(150))
        b.receiveFromAir(byte);
    EXPECT_EQ(b.counters().droppedToPcFull, 50u);
    bench.clock.advance(lineTime(100) - milliseconds(1));
    EXPECT_LT(bench.pcB.received.size(), 100u);
    bench.clock.advance(milliseconds(2));
    EXPECT_EQ(bench.pcB.received.size(), 100u);
    EXPECT_EQ(b.counters().delivered, 100u);
}

}  // namespace
}  // namespace sim
