// The hand-off from the component's workers to the main thread. Workers never call user code
// themselves: they post each notification to the main thread and go on without waiting for it.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace comm {

/// What a port needs of the thread its handlers run on; an application implements it on its
/// event loop (a Qt application with a queued call, a headless program with PumpedMainThread).
class MainThread {
  public:
    virtual ~MainThread() = default;

    /// Queues `task` to run on the main thread the next time it handles its queue; returns at
    /// once. Called from worker threads.
    virtual void post(std::function<void()> task) = 0;

    /// Shows an error the way the application reports unhandled errors, and returns. Called
    /// on the main thread. `sender` names the object that raised it (may be null).
    virtual void report(std::exception_ptr error, const void* sender) = 0;
};

/// Create with std::make_shared. Lets workers queue code for the main thread until the gate is
/// closed. The owner of the workers closes the gate (on the main thread) before it goes away: a
/// task that was queued but has not run yet then never runs, so no hand-off ever runs against a
/// destroyed owner.
class HandOffGate : public std::enable_shared_from_this<HandOffGate> {
  public:
    explicit HandOffGate(MainThread& mainThread) : mainThread_(&mainThread) {}

    /// Queues `task` for the main thread without waiting for it; it runs only if the gate is
    /// still open by then. Returns false, without queueing, once the gate is closed. An
    /// exception from the task is reported with `sender`.
    bool post(std::function<void()> task, const void* sender);

    /// Main thread only. Idempotent.
    void close();
    bool isClosed() const;
    MainThread& mainThread() const { return *mainThread_; }

  private:
    MainThread* mainThread_;
    mutable std::mutex mutex_;
    bool closed_ = false;
};

}  // namespace comm
