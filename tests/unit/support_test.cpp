#include <gtest/gtest.h>

#include <thread>
#include <vector>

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

// A hand-off runs on the thread that pumps; one still queued when the gate closes never runs,
// and nothing is queued once it is closed.
TEST(HandOffGate, RunsOnThePumpingThreadAndNeverOnceClosed) {
    comm::PumpedMainThread mainThread;
    auto gate = std::make_shared<comm::HandOffGate>(mainThread);
    std::thread::id ranOn;
    std::thread worker([&] { gate->post([&] { ranOn = std::this_thread::get_id(); }, nullptr); });
    worker.join();
    ASSERT_TRUE(mainThread.pumpUntil([&] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    bool ran = false;
    EXPECT_TRUE(gate->post([&] { ran = true; }, nullptr));
    gate->close();
    mainThread.pump();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(gate->post([&] { ran = true; }, nullptr));
    EXPECT_EQ(mainThread.pending(), 0u);
}

}  // namespace
