// A thread that sits in a blocking wait for modem-line changes (TIOCMIWAIT) and reports each
// one. TIOCMIWAIT cannot be polled together with other descriptors, hence the thread.
//
// Stopping: the wait is interrupted with a signal (one real-time signal, given a do-nothing
// handler without SA_RESTART the first time a watcher starts), so the blocked call returns
// EINTR and the thread sees the stop flag. A signal that lands just before the thread enters
// the wait cannot interrupt it, so stop() repeats the signal every few milliseconds until the
// thread has ended; this retry only ever runs while stopping.
//
// A second look after each change: the serial core's wait reads the driver's counts and only
// then marks itself asleep, so an edge counted in between wakes nobody and the wait sleeps
// until the next edge. The same signal, from a one-shot timer aimed at this thread, ends the
// wait once, a moment after every change it reported; `waitForChange` looks at the counts
// before it waits again. That costs one wake-up per burst of changes and none while the
// lines stay still.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace comm::posix {

class ModemWatcher {
  public:
    /// `waitForChange` blocks until a line changes (returns 0) or fails (returns an errno
    /// value; EINTR when a signal interrupted it); it must return 0 at once when the driver
    /// has counted an edge not yet reported. `report` runs on the watcher thread: with 0
    /// after each change, and once with the error when the wait fails, after which the thread
    /// ends. Both must be safe to call until stop() returns.
    ModemWatcher(std::function<int()> waitForChange, std::function<void(int error)> report);
    ~ModemWatcher();
    ModemWatcher(const ModemWatcher&) = delete;
    ModemWatcher& operator=(const ModemWatcher&) = delete;

    /// Ends the thread and waits for it; no report runs after it returns.
    void stop();

  private:
    void run();

    std::function<int()> waitForChange_;
    std::function<void(int)> report_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace comm::posix
