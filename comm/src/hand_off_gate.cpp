/*
 * Passes tasks to the main thread until the gate is closed, and reports what they throw there.
 */
#include "comm/main_thread.h"

namespace comm {

bool HandOffGate::post(std::function<void()> task, const void* sender) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    mainThread_->post([self = shared_from_this(), sender, task = std::move(task)] {
        // Asked again because the gate may have closed while the task was queued; the task is then
        // dropped.
        if (self->isClosed())
            return;
        try {
            task();
        } catch (...) {
            self->mainThread_->report(std::current_exception(), sender);
        }
    });
    return true;
}

void HandOffGate::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool HandOffGate::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace comm
