// Hands new trace events to the main thread's consumers (timeline, session log) in batches,
// ten times a second while events come and for a short tail after, so a live view keeps moving.
// When nothing happens it sleeps without a timer: the ring wakes it with the first new event,
// through the face's main-thread queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "eval/event_ring.h"
#include "handshake.h"

namespace app {

class TraceFollower {
  public:
    static constexpr std::chrono::milliseconds kTick{100};
    /// Ticks without new events before the follower goes to sleep.
    static constexpr int kQuietTicks = 20;

    /// What a consumer hears, on the main thread.
    class Listener {
      public:
        virtual ~Listener() = default;
        /// New events in the order recorded.
        virtual void eventsArrived(std::span<const comm::TraceEvent> events) = 0;
        /// Every tick while awake, with or without new events.
        virtual void ticked() {}
        /// No new events for a while; the follower sleeps until the next one.
        virtual void wentQuiet() {}
    };
    /// Runs a task on the main thread; callable from any thread.
    using Post = std::function<void(std::function<void()> task)>;

    /// `tick` is a one-shot timer of the face whose expiry calls tickFired(); it and `post`
    /// outlive the follower.
    TraceFollower(std::shared_ptr<eval::EventRing> ring, HandshakeTimer& tick, Post post);
    ~TraceFollower();
    TraceFollower(const TraceFollower&) = delete;
    TraceFollower& operator=(const TraceFollower&) = delete;

    void addListener(Listener& listener);
    void removeListener(Listener& listener);

    bool isAwake() const { return tick_.isActive(); }
    /// Takes what has arrived now, without waiting for the next tick.
    void drainNow();
    void tickFired();

  private:
    void wake();
    void sleep();

    std::shared_ptr<eval::EventRing> ring_;
    HandshakeTimer& tick_;
    // Posted wake-ups find the follower through this; it is cleared when the follower goes.
    std::shared_ptr<TraceFollower*> self_;
    std::vector<Listener*> listeners_;
    std::uint64_t next_ = 0;
    int quietTicks_ = 0;
};

}  // namespace app
