// The fence the transmit worker pairs with its caller: under Wine, whose
// FlushProcessWriteBuffers does nothing, both sides must fence fully.
#include <windows.h>

#include <gtest/gtest.h>

#include "process_fence.h"

namespace {

TEST(ProcessFence, UnderWineBothSidesFenceFully) {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    const bool wine = ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    EXPECT_EQ(comm::heavyFenceReachesAllThreads(), !wine);
    EXPECT_TRUE(comm::heavyFence());
}

}  // namespace
