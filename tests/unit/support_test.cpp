#include <gtest/gtest.h>

#include <thread>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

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

#ifdef __linux__
// The pumped loop's descriptor watches, on a pipe: a readable descriptor calls back from the
// pump, a paused one does not, and a watch may end itself from its own callback.
TEST(PumpedMainThread, WatchesCallBackWhileTheirDescriptorIsReadable) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    comm::PumpedMainThread mainThread;
    int calls = 0;
    std::unique_ptr<comm::DescriptorWatch> watch;
    watch = mainThread.watchReadable(pipeFds[0], [&] {
        ++calls;
        char byte;
        ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
        if (byte == 'x')
            watch.reset();
    });
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(mainThread.pump(), 0) << "nothing to read yet";

    // A byte written on another thread wakes a pump that is waiting for tasks.
    std::thread writer([&] { ASSERT_EQ(::write(pipeFds[1], "a", 1), 1); });
    EXPECT_TRUE(mainThread.pumpUntil([&] { return calls == 1; }));
    writer.join();

    watch->setEnabled(false);
    ASSERT_EQ(::write(pipeFds[1], "b", 1), 1);
    EXPECT_EQ(mainThread.pumpFor(std::chrono::milliseconds(20)), 0);
    EXPECT_EQ(calls, 1);
    watch->setEnabled(true);
    EXPECT_EQ(mainThread.pump(), 1);
    EXPECT_EQ(calls, 2);

    // Tasks still wake the pump while it waits on the descriptors.
    bool ran = false;
    std::thread poster([&] { mainThread.post([&] { ran = true; }); });
    EXPECT_TRUE(mainThread.pumpUntil([&] { return ran; }));
    poster.join();

    // The callback that ends its own watch is not called again.
    ASSERT_EQ(::write(pipeFds[1], "xy", 2), 2);
    EXPECT_EQ(mainThread.pump(), 1);
    EXPECT_EQ(watch, nullptr);
    EXPECT_EQ(mainThread.pumpFor(std::chrono::milliseconds(20)), 0);
    EXPECT_EQ(calls, 3);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// A writable watch calls back while its descriptor has room (a full pipe does not), so that a
// port writes its queued bytes from the loop.
TEST(PumpedMainThread, WritableWatchesCallBackOnceThereIsRoom) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
    const std::vector<char> chunk(4096, 'f');
    while (::write(pipeFds[1], chunk.data(), chunk.size()) > 0) {
    }
    comm::PumpedMainThread mainThread;
    int calls = 0;
    std::unique_ptr<comm::DescriptorWatch> watch =
        mainThread.watchWritable(pipeFds[1], [&] { ++calls; });
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(mainThread.pump(), 0) << "the pipe is full";

    std::thread reader([&] {
        std::vector<char> sink(65536);
        while (::read(pipeFds[0], sink.data(), sink.size()) > 0) {
        }
    });
    EXPECT_TRUE(mainThread.pumpUntil([&] { return calls > 0; }));
    reader.join();
    watch->setEnabled(false);
    const int seen = calls;
    EXPECT_EQ(mainThread.pumpFor(std::chrono::milliseconds(20)), 0);
    EXPECT_EQ(calls, seen);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
#endif

}  // namespace
