#include <gtest/gtest.h>

#include <thread>

#include "comm/deadline.h"
#include "comm/main_thread.h"
#include "comm/pumped_main_thread.h"
#include "comm/wait_event.h"
#include "test_wait.h"

namespace {

using comm::WaitEvent;
using comm::WaitResult;

TEST(WaitEvent, ManualResetReleasesEveryWaitUntilReset) {
    WaitEvent event;
    EXPECT_EQ(event.waitFor(0), WaitResult::TimedOut);
    event.signal();
    EXPECT_EQ(event.waitFor(0), WaitResult::Signalled);
    EXPECT_EQ(event.waitFor(0), WaitResult::Signalled);

    WaitResult inOtherThread = WaitResult::Failed;
    std::thread waiter([&] { inOtherThread = event.waitFor(WaitEvent::kInfinite); });
    waiter.join();
    EXPECT_EQ(inOtherThread, WaitResult::Signalled);

    event.reset();
    EXPECT_FALSE(event.isSignalled());
    EXPECT_EQ(event.waitFor(1), WaitResult::TimedOut);
}

TEST(WaitEvent, SignalWakesABlockedWaiter) {
    WaitEvent event;
    WaitResult result = WaitResult::Failed;
    std::thread waiter([&] { result = event.waitFor(WaitEvent::kInfinite); });
    event.signal();
    waiter.join();
    EXPECT_EQ(result, WaitResult::Signalled);
}

TEST(SmallRoutines, MinHasFlagAndDeadline) {
    EXPECT_EQ(comm::min(-1, 5), -1);
    EXPECT_EQ(comm::min(5, -1), -1);
    EXPECT_TRUE(comm::hasFlag(8, 0x89));
    EXPECT_FALSE(comm::hasFlag(4, 0x89));

    comm::Deadline zero(std::chrono::milliseconds(0));
    EXPECT_TRUE(testsupport::waitFor([&] { return zero.expired(); }));
    comm::Deadline longOne(std::chrono::hours(1));
    EXPECT_FALSE(longOne.expired());
}

TEST(HandOffGate, RunsOnThePumpingThreadAndReleasesWaitersWhenClosed) {
    comm::PumpedMainThread mainThread;
    auto gate = std::make_shared<comm::HandOffGate>(mainThread);
    std::thread::id ranOn;
    bool returned = false;
    std::thread worker(
        [&] { returned = gate->runSync([&] { ranOn = std::this_thread::get_id(); }); });
    ASSERT_TRUE(mainThread.pumpUntil([&] { return ranOn != std::thread::id(); }));
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // A hand-off still queued when the gate closes never runs, and its worker is released.
    bool ran = false;
    std::atomic<bool> finished{false};
    bool result = true;
    std::thread blocked([&] {
        result = gate->runSync([&] { ran = true; });
        finished = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return mainThread.pending() == 1; }));
    gate->close();
    blocked.join();
    EXPECT_FALSE(result);
    mainThread.pump();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(gate->runSync([&] { ran = true; }));
    EXPECT_EQ(mainThread.pending(), 0u);
}

}  // namespace
