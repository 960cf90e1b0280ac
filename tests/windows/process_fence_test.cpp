// The fence the transmit worker pairs with its caller: under Wine, whose
// FlushProcessWriteBuffers does nothing, both sides must fence fully.
#include <gtest/gtest.h>

#include "process_fence.h"
#include "wine_ports.h"

namespace {

TEST(ProcessFence, UnderWineBothSidesFenceFully) {
    EXPECT_EQ(comm::heavyFenceReachesAllThreads(), !winetest::underWine());
    EXPECT_TRUE(comm::heavyFence());
}

}  // namespace
