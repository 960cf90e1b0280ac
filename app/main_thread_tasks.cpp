#include "main_thread_tasks.h"

#include <QCoreApplication>
#include <mutex>

namespace app {

namespace {

// The application-wide instance; cleared under the lock as it goes, so that a thread posting to
// it never reaches a destroyed object.
std::mutex applicationTasksLock;
MainThreadTasks* applicationTasks = nullptr;

class ApplicationTasks : public MainThreadTasks {
  public:
    using MainThreadTasks::MainThreadTasks;
    ~ApplicationTasks() override {
        std::lock_guard lock(applicationTasksLock);
        if (applicationTasks == this)
            applicationTasks = nullptr;
    }
};

}  // namespace

const QEvent::Type MainThreadTasks::kRunTasks =
    static_cast<QEvent::Type>(QEvent::registerEventType());

MainThreadTasks::MainThreadTasks(Report report, QObject* parent)
    : QObject(parent),
      comm::MainThread([this] { QCoreApplication::postEvent(this, new QEvent(kRunTasks)); },
                       std::move(report)) {}

bool MainThreadTasks::event(QEvent* event) {
    // A run event is made on the posting thread under the queue's lock: taking that lock once
    // before the event is read lets the thread sanitizer see the hand-over, which otherwise
    // passes only through Qt's own (uninstrumented) event queue.
    static_cast<void>(pending());
    if (event->type() != kRunTasks)
        return QObject::event(event);
    runTasks();
    return true;
}

void MainThreadTasks::createForApplication() {
    std::lock_guard lock(applicationTasksLock);
    if (!applicationTasks)
        applicationTasks = new ApplicationTasks([](std::exception_ptr, const void*) {},
                                                QCoreApplication::instance());
}

bool MainThreadTasks::postToApplication(std::function<void()> task) {
    std::lock_guard lock(applicationTasksLock);
    if (!applicationTasks)
        return false;
    applicationTasks->post(std::move(task));
    return true;
}

}  // namespace app
