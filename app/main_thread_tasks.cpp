#include "main_thread_tasks.h"

#include <QCoreApplication>

namespace app {

const QEvent::Type MainThreadTasks::kRunTasks =
    static_cast<QEvent::Type>(QEvent::registerEventType());

MainThreadTasks::MainThreadTasks(QObject* parent) : QObject(parent) {}

MainThreadTasks::~MainThreadTasks() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
}

void MainThreadTasks::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!runPending_)
        requestRun();
}

void MainThreadTasks::requestRun() {
    runPending_ = true;
    QCoreApplication::postEvent(this, new QEvent(kRunTasks));
}

bool MainThreadTasks::event(QEvent* event) {
    if (event->type() != kRunTasks)
        return QObject::event(event);
    std::unique_lock lock(mutex_);
    runPending_ = false;
    while (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // A task may open a nested event loop (a message box). The tasks behind it must run
        // there too, and before any posted later: a run event waiting in the queue lets the
        // nested loop take them from here, in order.
        if (!tasks_.empty() && !runPending_)
            requestRun();
        lock.unlock();
        task();
        // Its captures go outside the lock too: releasing one may post again.
        task = nullptr;
        lock.lock();
    }
    return true;
}

MainThreadTasks* MainThreadTasks::ofApplication() {
    QCoreApplication* application = QCoreApplication::instance();
    static const QString kName = QStringLiteral("kl550r-main-thread-tasks");
    auto* tasks = application->findChild<MainThreadTasks*>(kName, Qt::FindDirectChildrenOnly);
    if (!tasks) {
        tasks = new MainThreadTasks(application);
        tasks->setObjectName(kName);
    }
    return tasks;
}

}  // namespace app
