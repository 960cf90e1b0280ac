// The hand-off from the component's workers to the main thread. Workers never call user code
// themselves: they hand each notification to the main thread and wait until it has run.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace comm {

/// A descriptor watched by a main thread's loop (see MainThread::watchReadable and
/// watchWritable). Main thread only; once it is destroyed its callback is not called again.
class DescriptorWatch {
  public:
    virtual ~DescriptorWatch() = default;
    /// A disabled watch does not call back until it is enabled again.
    virtual void setEnabled(bool enabled) = 0;
};

class MainThread {
  public:
    virtual ~MainThread() = default;

    /// Queues `task` to run on the main thread the next time it handles its queue; returns at
    /// once. Called from worker threads.
    virtual void post(std::function<void()> task) = 0;

    /// Shows an error the way the application reports unhandled errors, and returns. Called
    /// on the main thread. `sender` names the object that raised it (may be null).
    virtual void report(std::exception_ptr error, const void* sender) = 0;

    /// Main thread. Calls `ready` on the main thread, from its loop, whenever `fd` can be read
    /// without blocking (bytes, end of file or an error), until the watch is destroyed or
    /// disabled; `ready` reads what is there or disables the watch. A port whose device has
    /// such a descriptor reads its received bytes this way, a thread switch less per batch than
    /// through its event monitor. Null (the default): the loop cannot watch descriptors, and
    /// the event monitor reads.
    virtual std::unique_ptr<DescriptorWatch> watchReadable(int fd, std::function<void()> ready) {
        (void)fd;
        (void)ready;
        return nullptr;
    }

    /// Main thread. As watchReadable, for a descriptor that can be written without blocking
    /// (or has failed). A port that writes its queued bytes on the main thread
    /// (SerialPort::setWriteOnMainThread) keeps such a watch enabled while bytes are queued.
    virtual std::unique_ptr<DescriptorWatch> watchWritable(int fd, std::function<void()> ready) {
        (void)fd;
        (void)ready;
        return nullptr;
    }
};

/// Create with std::make_shared. Lets workers run code on the main thread and wait for it, until
/// the gate is closed. The owner of the workers closes the gate (on the main thread) before it goes
/// away: closing wakes every worker waiting in runSync(), and a task that was queued but has not
/// run yet then never runs, so no hand-off ever runs against a destroyed owner.
class HandOffGate : public std::enable_shared_from_this<HandOffGate> {
  public:
    explicit HandOffGate(MainThread& mainThread) : mainThread_(&mainThread) {}

    /// Runs `task` on the main thread and blocks the calling worker until it has run.
    /// Returns false, without running it, once the gate is closed.
    bool runSync(std::function<void()> task);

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
    std::condition_variable changed_;
    bool closed_ = false;
};

}  // namespace comm
