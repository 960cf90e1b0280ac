#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "comm/main_thread.h"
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

// The main thread's queue runs tasks on the pumping thread, in the order posted, with one
// wake-up per run rather than per task; a task posted by a task runs in the same run.
TEST(MainThread, RunsTasksInOrderOnThePumpingThreadWithOneWakeUpPerRun) {
    int wakeUps = 0;
    comm::MainThread mainThread([&] { ++wakeUps; }, [](std::exception_ptr, const void*) {});
    std::vector<int> order;
    std::thread::id ranOn;
    std::thread worker([&] {
        mainThread.post([&] { ranOn = std::this_thread::get_id(); });
        mainThread.post([&] {
            order.push_back(1);
            mainThread.post([&] { order.push_back(3); });
        });
        mainThread.post([&] { order.push_back(2); });
    });
    worker.join();
    EXPECT_EQ(wakeUps, 1);
    EXPECT_EQ(mainThread.pending(), 3u);
    // Each task but the last wakes the loop again first, for a nested loop inside it.
    EXPECT_EQ(mainThread.runTasks(), 4);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(mainThread.pending(), 0u);
}

}  // namespace
