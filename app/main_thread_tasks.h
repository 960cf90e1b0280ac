// Runs tasks posted from any thread on the thread that created this object, in the order posted.
//
// The tasks wait in a queue of our own, guarded by a mutex, and one posted Qt event drains
// whatever has gathered. Handing each task to Qt as a queued call instead would pass it through
// Qt's own event queue, whose locking the thread sanitizer cannot see: it then reports the
// task's captures as raced whenever the main loop was already awake. Batching also saves an
// allocation and an event per task.
#pragma once

#include <QEvent>
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace app {

class MainThreadTasks : public QObject {
  public:
    explicit MainThreadTasks(QObject* parent = nullptr);
    /// Tasks not run yet are dropped with it. Nothing may post once destruction has begun.
    ~MainThreadTasks() override;

    /// Any thread; returns at once.
    void post(std::function<void()> task);

    /// Makes the instance that lives as long as the application object, if there is none yet.
    /// Main thread.
    static void createForApplication();
    /// Posts to that instance from any thread. Returns false, dropping `task`, when there is
    /// none (not made yet, or the application object is gone).
    static bool postToApplication(std::function<void()> task);

  protected:
    bool event(QEvent* event) override;

  private:
    // Main thread or under mutex_: asks Qt to call event() once more.
    void requestRun();

    static const QEvent::Type kRunTasks;

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    // A run event is posted and has not started yet, so new tasks need no event of their own.
    bool runPending_ = false;
};

}  // namespace app
