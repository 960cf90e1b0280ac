#include "trace_follower.h"

#include <algorithm>

namespace app {

TraceFollower::TraceFollower(std::shared_ptr<eval::EventRing> ring, HandshakeTimer& tick, Post post)
    : ring_(std::move(ring)), tick_(tick), self_(std::make_shared<TraceFollower*>(this)) {
    // The ring calls this on a port thread, when the follower may be gone: the wake goes to the
    // main thread's queue, and the follower is looked up there.
    std::weak_ptr<TraceFollower*> self = self_;
    ring_->onFirstNewEvent([self, post = std::move(post)] {
        post([self] {
            if (const std::shared_ptr<TraceFollower*> follower = self.lock(); follower && *follower)
                (*follower)->wake();
        });
    });
    next_ = ring_->recorded();
    ring_->arm();
}

TraceFollower::~TraceFollower() {
    *self_ = nullptr;
    tick_.stop();
}

void TraceFollower::addListener(Listener& listener) {
    listeners_.push_back(&listener);
}

void TraceFollower::removeListener(Listener& listener) {
    std::erase(listeners_, &listener);
}

void TraceFollower::wake() {
    quietTicks_ = 0;
    if (!tick_.isActive())
        tick_.restart(kTick);
}

void TraceFollower::drainNow() {
    std::vector<comm::TraceEvent> batch;
    next_ = ring_->copySince(next_, batch);
    if (batch.empty())
        return;
    quietTicks_ = 0;
    // A listener may remove itself while it hears the batch.
    for (Listener* listener : std::vector(listeners_))
        listener->eventsArrived(batch);
}

void TraceFollower::tickFired() {
    ++quietTicks_;
    drainNow();
    for (Listener* listener : std::vector(listeners_))
        listener->ticked();
    if (quietTicks_ >= kQuietTicks)
        sleep();
    else
        tick_.restart(kTick);
}

void TraceFollower::sleep() {
    tick_.stop();
    ring_->arm();
    // An event recorded between the last drain and arming did not wake anyone.
    if (ring_->recorded() != next_) {
        wake();
        return;
    }
    for (Listener* listener : std::vector(listeners_))
        listener->wentQuiet();
}

}  // namespace app
