// The main thread of a program without an event loop of its own (a headless tool such as
// kl550r-linktest, or a test): tasks that workers post wait in the queue until the owner pumps
// it, and reports are kept as texts. Its wake-up is a condition variable that pumpFor() sleeps
// on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "comm/main_thread.h"

namespace comm {

class PumpedMainThread : public MainThread {
  public:
    PumpedMainThread();

    /// Runs every task queued so far; returns how many ran.
    int pump();
    /// Pumps until `done` holds or the timeout passes; sleeps while the queue is empty.
    /// Returns whether `done` held.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Waits up to `timeout` for a task to be queued, then runs what is queued.
    int pumpFor(std::chrono::milliseconds timeout);

    /// Texts of the reported errors, oldest first.
    std::vector<std::string> reports() const;
    std::vector<const void*> reportSenders() const;
    void clearReports();

  private:
    void wake();
    void keep(std::exception_ptr error, const void* sender);

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable woken_;
    bool wakePending_ = false;
    std::vector<std::string> reports_;
    std::vector<const void*> senders_;
};

}  // namespace comm
