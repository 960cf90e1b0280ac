// The radio channel's impairments against their formulas: independent bit errors at the asked
// rate, Gilbert–Elliott bursts of the asked mean length and long-run rate, and runs that repeat.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "binomial_interval.h"
#include "sim/channel_model.h"
#include "sim/options.h"

namespace sim {
namespace {

struct ChannelRun {
    std::uint64_t lost = 0;
    std::uint64_t flippedBits = 0;
    std::uint64_t bytes = 0;
    std::uint64_t badBytes = 0;
    std::uint64_t bursts = 0;  // entries into the bad state
    std::vector<std::uint8_t> received;
};

ChannelRun carry(const ChannelConfig& config, std::uint64_t bytes) {
    ChannelModel channel(config);
    ChannelRun run;
    bool wasBad = false;
    for (std::uint64_t i = 0; i < bytes; ++i) {
        const auto byte = static_cast<std::uint8_t>(i * 37);
        const auto outcome = channel.carry(byte);
        ++run.bytes;
        if (outcome.lost) {
            ++run.lost;
            run.received.push_back(0);
            continue;
        }
        run.received.push_back(outcome.byte);
        run.flippedBits += static_cast<std::uint64_t>(
            std::popcount(static_cast<unsigned>(static_cast<std::uint8_t>(outcome.byte ^ byte))));
        run.bursts += channel.inBadState() && !wasBad ? 1 : 0;
        run.badBytes += channel.inBadState() ? 1 : 0;
        wasBad = channel.inBadState();
    }
    return run;
}

TEST(ChannelModel, IndependentBitErrorsFlipTheAskedShareOfBits) {
    for (double ber : {1e-4, 1e-3, 2e-2}) {
        const ChannelRun run = carry({0.0, ber, 0.0, 7}, 200'000);
        const auto interval = testsupport::binomialInterval999(8 * run.bytes, ber);
        EXPECT_TRUE(interval.contains(static_cast<double>(run.flippedBits)))
            << ber << ": " << run.flippedBits << " not in " << interval;
    }
}

TEST(ChannelModel, BurstsLastTheAskedLengthAndKeepTheLongRunRate) {
    const double ber = 0.005;
    const double burst = 20.0;
    const ChannelRun run = carry({0.0, ber, burst, 11}, 2'000'000);
    const double n = static_cast<double>(run.bytes);
    // Bad-state share 2·ber; a bad run ends with probability 1/L per byte, so lasts L on average.
    EXPECT_NEAR(static_cast<double>(run.badBytes) / n, 2 * ber, 0.15 * 2 * ber);
    EXPECT_NEAR(static_cast<double>(run.badBytes) / static_cast<double>(run.bursts), burst,
                0.15 * burst);
    EXPECT_NEAR(static_cast<double>(run.flippedBits) / (8 * n), ber, 0.15 * ber);
}

TEST(ChannelModel, ASeedRepeatsTheRunAndBitErrorsLeaveTheLossesAlone) {
    const ChannelRun lossOnly = carry({0.1, 0.0, 0.0, 5}, 50'000);
    const ChannelRun withErrors = carry({0.1, 0.01, 0.0, 5}, 50'000);
    EXPECT_EQ(carry({0.1, 0.01, 0.0, 5}, 50'000).received, withErrors.received);
    EXPECT_NE(carry({0.1, 0.01, 0.0, 6}, 50'000).received, withErrors.received);
    EXPECT_NE(lossOnly.received, withErrors.received);
    // The loss draw comes first and is the same draw for the first byte of both runs.
    EXPECT_EQ(lossOnly.received.front() == 0, withErrors.received.front() == 0);
}

TEST(ChannelOptions, TakesBitErrorsAndBurstsAndRefusesImpossibleOnes) {
    const std::vector<std::string_view> good = {"--ber", "0.001", "--burst=12", "--air-rate",
                                                "unlimited"};
    const Options options = parseOptions(good);
    EXPECT_DOUBLE_EQ(options.config.link.bitErrorRate, 0.001);
    EXPECT_DOUBLE_EQ(options.config.link.burstLength, 12.0);
    EXPECT_TRUE(std::isinf(options.config.link.modem.airRate));
    const std::vector<std::vector<std::string_view>> bad = {
        {"--ber", "2"}, {"--ber", "-0.1"}, {"--burst", "0.5"}, {"--ber", "0.45", "--burst", "4"}};
    for (const auto& arguments : bad)
        EXPECT_THROW(parseOptions(arguments), OptionError) << arguments[1];
}

}  // namespace
}  // namespace sim
