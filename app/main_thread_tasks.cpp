#include "main_thread_tasks.h"

#include <QCoreApplication>

namespace app {

namespace {

// The application-wide instance; cleared under the lock as it goes, so that a thread posting to
// it never reaches a destroyed object.
std::mutex applicationTasksLock;
MainThreadTasks* applicationTasks = nullptr;

}  // namespace

const QEvent::Type MainThreadTasks::kRunTasks =
    static_cast<QEvent::Type>(QEvent::registerEventType());

MainThreadTasks::MainThreadTasks(QObject* parent) : QObject(parent) {}

MainThreadTasks::~MainThreadTasks() {
    {
        std::lock_guard lock(applicationTasksLock);
        if (applicationTasks == this)
            applicationTasks = nullptr;
    }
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
    // A run event was made on the posting thread, which held this lock while it posted it: the
    // event is read under the lock, so that the thread sanitizer sees the hand-over here too.
    std::unique_lock lock(mutex_);
    if (event->type() != kRunTasks) {
        lock.unlock();
        return QObject::event(event);
    }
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

void MainThreadTasks::createForApplication() {
    std::lock_guard lock(applicationTasksLock);
    if (!applicationTasks)
        applicationTasks = new MainThreadTasks(QCoreApplication::instance());
}

bool MainThreadTasks::postToApplication(std::function<void()> task) {
    std::lock_guard lock(applicationTasksLock);
    if (!applicationTasks)
        return false;
    applicationTasks->post(std::move(task));
    return true;
}

}  // namespace app
