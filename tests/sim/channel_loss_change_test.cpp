// The channel's loss rate changed while it runs, as a range test drives it: from then on bytes
// are lost at the new rate, drawn from the same generator.
#include <gtest/gtest.h>

#include "sim/channel_model.h"

namespace {

int lostOf(sim::ChannelModel& channel, int bytes) {
    int lost = 0;
    for (int i = 0; i < bytes; ++i)
        lost += channel.carry(0x55).lost ? 1 : 0;
    return lost;
}

TEST(ChannelLossChange, BytesAreLostAtTheNewRateFromThenOn) {
    sim::ChannelModel channel(sim::ChannelConfig{0.0, 0.0, 0.0, 7});
    EXPECT_EQ(lostOf(channel, 10'000), 0);
    channel.setLossRate(0.25);
    // 10 000 draws at 0.25: the count lies within ±5 standard deviations (±217) of 2 500.
    EXPECT_NEAR(lostOf(channel, 10'000), 2'500, 217);
    channel.setLossRate(2.0);  // clamped to 1
    EXPECT_EQ(lostOf(channel, 1'000), 1'000);
    channel.setLossRate(0.0);
    EXPECT_EQ(lostOf(channel, 1'000), 0);
}

}  // namespace
