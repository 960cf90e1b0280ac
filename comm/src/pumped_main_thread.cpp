#include "comm/pumped_main_thread.h"

#include <algorithm>

namespace comm {

void PumpedMainThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void PumpedMainThread::report(std::exception_ptr error, const void* sender) {
    std::string text = "unknown error";
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    std::lock_guard lock(mutex_);
    reports_.push_back(text);
    senders_.push_back(sender);
}

int PumpedMainThread::pump() {
    std::unique_lock lock(mutex_);
    // An empty queue costs no allocation: this runs after every wait.
    if (tasks_.empty())
        return 0;
    std::deque<std::function<void()>> batch;
    batch.swap(tasks_);
    lock.unlock();
    for (auto& task : batch)
        task();
    return static_cast<int>(batch.size());
}

int PumpedMainThread::pumpFor(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        queued_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
    }
    return pump();
}

bool PumpedMainThread::pumpUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return done();
        // Wake at least every few milliseconds: `done` may depend on other threads' work
        // that queues nothing.
        pumpFor(std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                std::chrono::milliseconds(1),
            std::chrono::milliseconds(5)));
    }
    return true;
}

std::size_t PumpedMainThread::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::vector<std::string> PumpedMainThread::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<const void*> PumpedMainThread::reportSenders() const {
    std::lock_guard lock(mutex_);
    return senders_;
}

void PumpedMainThread::clearReports() {
    std::lock_guard lock(mutex_);
    reports_.clear();
    senders_.clear();
}

}  // namespace comm
