// The hand-off from the component's workers to the application's main thread. Workers never
// call user code themselves: they post a task here and go on without waiting for it.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace comm {

/// The main thread's task queue. The application supplies only how to wake its loop (a Qt
/// event, a Win32 message, a condition variable for a pumped loop) and how it shows errors;
/// the loop then calls runTasks().
class MainThread {
  public:
    /// Called on a posting thread, with the queue's lock held, when the loop must call
    /// runTasks(): once per run, not once per task. It must return at once and must not call
    /// back into the queue.
    using Wake = std::function<void()>;
    /// Shows an error the way the application reports unhandled errors; called on the main
    /// thread. `sender` names the object that raised it (may be null).
    using Report = std::function<void(std::exception_ptr error, const void* sender)>;

    MainThread(Wake wake, Report report);
    /// Tasks not run yet are dropped. Nothing may post once destruction has begun.
    virtual ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    /// Any thread: queues `task` and returns at once.
    void post(std::function<void()> task);
    /// Main thread: runs the queued tasks in the order posted, also those posted meanwhile;
    /// returns how many ran. A task may run a nested event loop (a message box): the loop is
    /// woken again first, so that the tasks behind it run there, in order.
    int runTasks();
    /// Main thread.
    void report(std::exception_ptr error, const void* sender) { report_(error, sender); }
    /// How many tasks wait.
    std::size_t pending() const;

  private:
    Wake wake_;
    Report report_;
    mutable std::mutex mutex_;  // guards the two below
    std::deque<std::function<void()>> tasks_;
    // A wake-up is on its way and runTasks() has not started on it yet.
    bool runPending_ = false;
};

}  // namespace comm
