#include "comm/main_thread.h"

namespace comm {

bool HandOffGate::runSync(std::function<void()> task) {
    auto ran = std::make_shared<bool>(false);
    std::unique_lock lock(mutex_);
    if (closed_)
        return false;
    // Posting under the lock: once close() has returned, nothing more reaches the main thread.
    mainThread_->post([self = shared_from_this(), ran, task = std::move(task)] {
        HandOffGate* gate = self.get();
        {
            std::lock_guard lock(gate->mutex_);
            if (gate->closed_)
                return;
        }
        // Runs on the main thread, which is the only one that closes the gate, so the gate
        // cannot close while the task runs.
        try {
            task();
        } catch (...) {
            gate->mainThread_->report(std::current_exception(), gate);
        }
        {
            std::lock_guard lock(gate->mutex_);
            *ran = true;
        }
        // Notified after unlocking, so that the worker does not wake into a held lock.
        gate->changed_.notify_all();
    });
    changed_.wait(lock, [&] { return *ran || closed_; });
    return *ran;
}

bool HandOffGate::post(std::function<void()> task, const void* sender) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    mainThread_->post([self = shared_from_this(), sender, task = std::move(task)] {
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
    changed_.notify_all();
}

bool HandOffGate::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace comm
