#include "comm/main_thread.h"

namespace comm {

MainThread::MainThread(Wake wake, Report report)
    : wake_(std::move(wake)), report_(std::move(report)) {}

MainThread::~MainThread() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(tasks_);
    }
    // Their captures go outside the lock: releasing one may post again.
}

void MainThread::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (runPending_)
        return;
    runPending_ = true;
    // Under the lock: the loop reads what this thread wrote with the same lock, so the thread
    // sanitizer sees the hand-over even where the wake-up passes through a toolkit's queue.
    wake_();
}

int MainThread::runTasks() {
    std::unique_lock lock(mutex_);
    runPending_ = false;
    int ran = 0;
    while (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        if (!tasks_.empty() && !runPending_) {
            runPending_ = true;
            wake_();
        }
        lock.unlock();
        task();
        // Its captures go outside the lock too: releasing one may post again.
        task = nullptr;
        ++ran;
        lock.lock();
    }
    return ran;
}

std::size_t MainThread::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace comm
