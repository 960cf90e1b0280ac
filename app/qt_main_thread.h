// The port component's main thread on the Qt event loop: the Qt wake-up of MainThreadTasks,
// with failures going to the application's error report.
#pragma once

#include <QString>
#include <functional>

#include "main_thread_tasks.h"

namespace app {

class QtMainThread : public MainThreadTasks {
  public:
    using ErrorReport = std::function<void(const QString& text)>;

    /// Create on the GUI thread. Tasks still waiting are dropped with it.
    explicit QtMainThread(ErrorReport reportError);
};

}  // namespace app
