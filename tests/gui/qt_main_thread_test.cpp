// The hand-off from worker threads to the Qt event loop.
#include <unistd.h>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_error.h"
#include "gui_test_support.h"
#include "qt_main_thread.h"

namespace guitest {
namespace {

TEST(QtMainThread, RunsPostedTasksOnTheGuiThreadInOrder) {
    application();
    QStringList reports;
    app::QtMainThread mainThread([&](const QString& text) { reports << text; });
    std::vector<int> order;
    std::atomic<bool> onGuiThread{true};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            mainThread.post([&, i] {
                order.push_back(i);
                onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
            });
    });
    worker.join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the loop does";
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onGuiThread);

    mainThread.report(std::make_exception_ptr(comm::CommError("Read error (5), I/O error")),
                      nullptr);
    EXPECT_EQ(reports, QStringList({"Read error (5), I/O error"}));
}

// Under ThreadSanitizer: what a worker builds into a task is seen by the main thread only after
// a hand-over the sanitizer can see, while the main loop is busy and wakes no one.
TEST(QtMainThread, TasksCarryWhatTheWorkerWroteWhileTheLoopIsBusy) {
    application();
    app::QtMainThread mainThread([](const QString&) {});
    constexpr int kTasks = 20000;
    std::size_t carried = 0;
    int ran = 0;
    std::thread worker([&] {
        for (int i = 0; i < kTasks; ++i)
            mainThread.post([&, text = std::string(static_cast<std::size_t>(i % 64), 'x')] {
                carried += text.size();
                ++ran;
            });
    });
    EXPECT_TRUE(waitUntil([&] { return ran == kTasks; }, 60000));
    worker.join();
    std::size_t expected = 0;
    for (int i = 0; i < kTasks; ++i)
        expected += static_cast<std::size_t>(i % 64);
    EXPECT_EQ(carried, expected);
}

TEST(QtMainThread, ATaskThatOpensANestedLoopLetsTheTasksBehindItRunThereInOrder) {
    application();
    app::QtMainThread mainThread([](const QString&) {});
    std::vector<std::string> order;
    bool laterRanInside = false;
    mainThread.post([&] {
        order.push_back("first begins");
        // As a message box does: a nested loop while the task runs.
        laterRanInside = waitUntil([&] { return order.size() == 3; }, 5000);
        order.push_back("first ends");
    });
    mainThread.post([&] { order.push_back("second"); });
    mainThread.post([&] { order.push_back("third"); });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 4; }));
    EXPECT_TRUE(laterRanInside);
    EXPECT_EQ(order, (std::vector<std::string>{"first begins", "second", "third", "first ends"}));
}

TEST(QtMainThread, DropsTasksStillQueuedWhenItGoesAway) {
    application();
    bool ran = false;
    {
        app::QtMainThread mainThread([](const QString&) {});
        mainThread.post([&] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace guitest
