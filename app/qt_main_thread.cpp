#include "qt_main_thread.h"

#include "ui_hooks.h"

namespace app {

QtMainThread::QtMainThread(ErrorReport reportError) : reportError_(std::move(reportError)) {}

void QtMainThread::post(std::function<void()> task) {
    tasks_.post(std::move(task));
}

void QtMainThread::report(std::exception_ptr error, const void* /*sender*/) {
    reportError_(errorText(error));
}

}  // namespace app
