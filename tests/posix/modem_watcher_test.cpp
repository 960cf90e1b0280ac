// The modem-line thread, with a pipe read standing in for TIOCMIWAIT: both block in the
// kernel until something happens and return EINTR when the wake-up signal arrives.
#include "posix/modem_watcher.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <gtest/gtest.h>

#include "test_wait.h"

namespace {

using comm::posix::ModemWatcher;

class Pipe {
  public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    /// Blocks until a byte arrives; like TIOCMIWAIT, 0 for a change, else an errno value.
    int waitForByte() const {
        char byte = 0;
        const ssize_t count = ::read(fds_[0], &byte, 1);
        return count == 1 ? 0 : (count == 0 ? EIO : errno);
    }
    void send() const { ASSERT_EQ(::write(fds_[1], "x", 1), 1); }

  private:
    int fds_[2] = {-1, -1};
};

TEST(ModemWatcher, ReportsEachChangeAndStopsOutOfABlockedWait) {
    Pipe pipe;
    std::atomic<int> changes{0};
    std::atomic<int> failures{0};
    ModemWatcher watcher([&] { return pipe.waitForByte(); },
                         [&](int error) { ++(error == 0 ? changes : failures); });
    pipe.send();
    EXPECT_TRUE(testsupport::waitFor([&] { return changes == 1; }));
    pipe.send();
    EXPECT_TRUE(testsupport::waitFor([&] { return changes == 2; }));
    watcher.stop();
    EXPECT_EQ(failures, 0);
}

TEST(ModemWatcher, AnUnsupportedWaitIsReportedOnceAndEndsTheThread) {
    std::atomic<int> calls{0};
    std::atomic<int> lastError{0};
    std::atomic<int> reports{0};
    ModemWatcher watcher(
        [&] {
            ++calls;
            return ENOTTY;
        },
        [&](int error) {
            lastError = error;
            ++reports;
        });
    EXPECT_TRUE(testsupport::waitFor([&] { return reports == 1; }));
    watcher.stop();
    EXPECT_EQ(lastError, ENOTTY);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(calls, 1);
}

TEST(ModemWatcher, StopRightAfterStartNeverHangs) {
    // The wake-up signal can land before the thread has entered its wait; stop() must still end
    // it (a stop that hangs runs into the test's time limit). Many short lives give that race its
    // chances.
    Pipe pipe;
    for (int i = 0; i < 200; ++i) {
        ModemWatcher watcher([&] { return pipe.waitForByte(); }, [](int) {});
        watcher.stop();
    }
}

}  // namespace
