// A main thread for tests and headless tools: tasks that workers post wait in a queue until
// the owner pumps it. Reports are kept as texts. On Linux it also watches descriptors (a
// port's device), and pumping calls back for those that are readable or writable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/main_thread.h"

namespace comm {

class PumpedMainThread : public MainThread {
  public:
    PumpedMainThread();
    ~PumpedMainThread() override;
    PumpedMainThread(const PumpedMainThread&) = delete;
    PumpedMainThread& operator=(const PumpedMainThread&) = delete;

    void post(std::function<void()> task) override;
    void report(std::exception_ptr error, const void* sender) override;
    /// Linux only (elsewhere null). The watch must not outlive this object.
    std::unique_ptr<DescriptorWatch> watchReadable(int fd, std::function<void()> ready) override;
    /// Linux only (elsewhere null). The watch must not outlive this object.
    std::unique_ptr<DescriptorWatch> watchWritable(int fd, std::function<void()> ready) override;

    /// Runs every task queued so far and the callbacks of the watched descriptors that are
    /// ready; returns how many ran.
    int pump();
    /// Pumps until `done` holds or the timeout passes; sleeps while the queue is empty.
    /// Returns whether `done` held.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Waits up to `timeout` for a task to be queued or a watched descriptor to be ready,
    /// then runs what is ready.
    int pumpFor(std::chrono::milliseconds timeout);
    std::size_t pending() const;

    /// Texts of the reported errors, oldest first.
    std::vector<std::string> reports() const;
    std::vector<const void*> reportSenders() const;
    void clearReports();

  private:
    struct Watch;
    class WatchHandle;
    std::unique_ptr<DescriptorWatch> addWatch(int fd, short events, std::function<void()> ready);
    /// Waits up to timeoutMs (0: only looks) for a task or a ready watch; runs the
    /// callbacks of the ready ones and returns how many ran.
    int waitAndRunWatches(int timeoutMs);
    int runQueuedTasks();

    // Owner's thread only: the watches, and the descriptor a post wakes the owner's wait with
    // (-1 where descriptors are not watched; the condition variable wakes it then).
    std::vector<std::shared_ptr<Watch>> watches_;
    int wakeFd_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    // The owner sleeps in its wait on the descriptor: only then does a post write to it.
    bool ownerSleeps_ = false;
    std::vector<std::string> reports_;
    std::vector<const void*> senders_;
};

}  // namespace comm
