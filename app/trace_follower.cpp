#include "trace_follower.h"

#include <QPointer>

#include "main_thread_tasks.h"

namespace app {

TraceFollower::TraceFollower(std::shared_ptr<eval::EventRing> ring, QObject* parent)
    : QObject(parent), ring_(std::move(ring)) {
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &TraceFollower::onTick);
    // The ring calls this on a port thread, when the follower may be gone: the wake goes to the
    // application's task queue, and the follower is looked up on the main thread.
    QPointer<TraceFollower> self(this);
    MainThreadTasks::createForApplication();
    ring_->onFirstNewEvent([self] {
        MainThreadTasks::postToApplication([self] {
            if (self)
                self->wake();
        });
    });
    next_ = ring_->recorded();
    ring_->arm();
}

void TraceFollower::wake() {
    quietTicks_ = 0;
    if (!tick_.isActive())
        tick_.start();
}

void TraceFollower::drainNow() {
    std::vector<comm::TraceEvent> batch;
    next_ = ring_->copySince(next_, batch);
    if (batch.empty())
        return;
    quietTicks_ = 0;
    emit eventsArrived(batch);
}

void TraceFollower::onTick() {
    ++quietTicks_;
    drainNow();
    emit ticked();
    if (quietTicks_ >= kQuietTicks)
        sleep();
}

void TraceFollower::sleep() {
    tick_.stop();
    ring_->arm();
    // An event recorded between the last drain and arming did not wake anyone.
    if (ring_->recorded() != next_)
        wake();
    else
        emit wentQuiet();
}

}  // namespace app
