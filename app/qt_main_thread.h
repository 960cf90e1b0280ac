// The port component's main-thread hand-off on the Qt event loop: tasks posted by the workers
// run in order on the thread that created this object; failures go to the error report.
#pragma once

#include <QString>
#include <functional>

#include "comm/main_thread.h"
#include "main_thread_tasks.h"

namespace app {

class QtMainThread : public comm::MainThread {
  public:
    using ErrorReport = std::function<void(const QString& text)>;

    /// Create on the GUI thread.
    explicit QtMainThread(ErrorReport reportError);

    void post(std::function<void()> task) override;
    void report(std::exception_ptr error, const void* sender) override;

  private:
    // The ones still waiting are dropped with it.
    MainThreadTasks tasks_;
    ErrorReport reportError_;
};

}  // namespace app
