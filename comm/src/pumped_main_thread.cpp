/*
 * Runs queued tasks on whichever thread calls the pump methods. The base class is given wake(),
 * which sets a flag under the mutex and notifies, and keep(), which stores errors as text;
 * pumpUntil() goes through pumpFor() and pump() to runTasks().
 */
#include "comm/pumped_main_thread.h"

#include <algorithm>

namespace comm {

PumpedMainThread::PumpedMainThread()
    : MainThread([this] { wake(); },
                 [this](std::exception_ptr error, const void* sender) { keep(error, sender); }) {}

void PumpedMainThread::wake() {
    {
        std::lock_guard lock(mutex_);
        wakePending_ = true;
    }
    woken_.notify_one();
}

// Rethrows the exception to reach its message; a null pointer or a type outside std::exception
// leaves "unknown error". Text and sender are added under one lock, so equal indexes in both lists
// belong together.
void PumpedMainThread::keep(std::exception_ptr error, const void* sender) {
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
    {
        std::lock_guard lock(mutex_);
        // Cleared before the tasks run: a wake that comes while they run sets it again, and the
        // next pumpFor() does not sleep through it.
        wakePending_ = false;
    }
    return runTasks();
}

int PumpedMainThread::pumpFor(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        // Checking the flag lets a wake that came before the wait end it at once. A timeout still
        // goes on to pump().
        woken_.wait_for(lock, timeout, [this] { return wakePending_; });
    }
    return pump();
}

bool PumpedMainThread::pumpUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The time left is cut to whole milliseconds, so one is added: 0.4 ms left waits 1 ms
        // instead of spinning on 0, while 80 ms left is capped at 5.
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
