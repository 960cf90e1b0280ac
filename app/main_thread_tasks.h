// The Qt wake-up of the component's main-thread task queue (comm::MainThread): a post from any
// thread that finds no run pending posts one Qt event to this object, and the event runs the
// queued tasks on the thread that created it, in the order posted.
//
// The tasks wait in the component's queue, guarded by its mutex, rather than each in Qt's own
// event queue as a queued call: the thread sanitizer cannot see Qt's locking, and would report a
// task's captures as raced whenever the main loop was already awake. One event per run also
// saves an allocation and an event per task.
#pragma once

#include <QEvent>
#include <QObject>

#include "comm/main_thread.h"

namespace app {

class MainThreadTasks : public QObject, public comm::MainThread {
  public:
    /// Create on the thread that runs the event loop. `report` shows a handler's error.
    explicit MainThreadTasks(
        Report report = [](std::exception_ptr, const void*) {}, QObject* parent = nullptr);

    /// Makes the instance that lives as long as the application object, if there is none yet.
    /// Main thread.
    static void createForApplication();
    /// Posts to that instance from any thread. Returns false, dropping `task`, when there is
    /// none (not made yet, or the application object is gone).
    static bool postToApplication(std::function<void()> task);

  protected:
    bool event(QEvent* event) override;

  private:
    static const QEvent::Type kRunTasks;
};

}  // namespace app
