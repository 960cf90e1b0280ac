// The port component's main-thread hand-off on the Qt event loop: tasks posted by the workers
// run as queued calls on the thread that created this object; failures go to the error report.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "comm/main_thread.h"

namespace app {

class QtMainThread : public comm::MainThread {
  public:
    using ErrorReport = std::function<void(const QString& text)>;

    /// Create on the GUI thread.
    explicit QtMainThread(ErrorReport reportError);

    void post(std::function<void()> task) override;
    void report(std::exception_ptr error, const void* sender) override;

  private:
    // Tasks are queued on this object, so the ones still waiting are dropped with it.
    QObject context_;
    ErrorReport reportError_;
};

}  // namespace app
