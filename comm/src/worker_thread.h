// The OS thread under a worker: started once, asked to stop by its owner, never waited for
// while the port is in use; the owner joins it only once it has finished (or at destruction,
// after making sure it will finish at once).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "comm/serial_port.h"

namespace comm {

class WorkerThread {
  public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    /// `name` (at most 15 characters) shows in the OS's thread list, e.g. in top or gdb.
    void start(const char* name, std::function<void()> run, ThreadPriority priority);
    /// Applies a priority to the thread; a refusal by the OS is ignored. A priority set before
    /// the new thread knows its OS id is applied by the thread itself as it starts.
    void setPriority(ThreadPriority priority);
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    void join();

  private:
    std::thread thread_;
    std::mutex priorityLock_;  // guards the two below, so the last priority set is the one kept
    int tid_ = 0;
    ThreadPriority priority_ = ThreadPriority::Normal;
    std::atomic<bool> finished_{false};
};

}  // namespace comm
