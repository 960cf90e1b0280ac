// The Win32 front end's main-thread hand-off: workers' tasks run on the message loop's thread
// in order, a burst of posts wakes it once, and an idle loop gets no message at all.
#include "win32_main_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using std::chrono::steady_clock;

// Runs the thread's messages until `done` holds, with a generous deadline.
template <typename Condition>
bool pumpUntil(Condition done) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    MSG message{};
    while (!done()) {
        if (steady_clock::now() > deadline)
            return false;
        if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) {
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&message);
        }
    }
    return true;
}

TEST(Win32MainThread, RunsAWorkersTasksInOrderAfterOneWakeUp) {
    win32app::Win32MainThread mainThread([](const std::string&) {});
    const DWORD mainThreadId = ::GetCurrentThreadId();
    std::vector<int> ran;
    std::vector<DWORD> threads;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            mainThread.post([&, i] {
                ran.push_back(i);
                threads.push_back(::GetCurrentThreadId());
            });
        }
    });
    worker.join();
    // The queue went from empty to non-empty once: one message, not one per task.
    EXPECT_EQ(mainThread.wakeUps(), 1);
    ASSERT_TRUE(pumpUntil([&] { return ran.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[std::size_t(i)], i);
        EXPECT_EQ(threads[std::size_t(i)], mainThreadId);
    }
    // Running them added one: while a task runs, a wake-up waits for the tasks behind it, in
    // case the task runs a nested message loop (a message box).
    EXPECT_EQ(mainThread.wakeUps(), 2);
    // Idle: nothing waits in the thread's queue, so GetMessage would sleep.
    EXPECT_EQ(HIWORD(::GetQueueStatus(QS_ALLINPUT)), 0u);
}

TEST(Win32MainThread, ATaskPostedByATaskRunsAfterIt) {
    win32app::Win32MainThread mainThread([](const std::string&) {});
    std::vector<int> ran;
    mainThread.post([&] {
        ran.push_back(1);
        mainThread.post([&] { ran.push_back(3); });
        ran.push_back(2);
    });
    ASSERT_TRUE(pumpUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(mainThread.wakeUps(), 2);
}

TEST(Win32MainThread, TasksStillQueuedWhenItGoesNeverRun) {
    auto ran = std::make_shared<bool>(false);
    {
        win32app::Win32MainThread mainThread([](const std::string&) {});
        mainThread.post([ran] { *ran = true; });
    }
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&message);
    EXPECT_FALSE(*ran);
}

}  // namespace
