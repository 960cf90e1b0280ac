/*
 * Hands the base class a failure handler that turns an exception into text for reportError.
 */
#include "qt_main_thread.h"

#include "ui_hooks.h"

namespace app {

QtMainThread::QtMainThread(ErrorReport reportError)
    : MainThreadTasks(
          [reportError = std::move(reportError)](std::exception_ptr error, const void*) {
              reportError(errorText(error));
          }) {}

}  // namespace app
