// The hand-off from worker threads to the Qt event loop.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>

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
