// Hands new trace events to the main thread's consumers (timeline, session log) in batches,
// ten times a second while events come and for a short tail after, so a live view keeps moving.
// When nothing happens it sleeps without a timer: the ring wakes it with the first new event.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "eval/event_ring.h"

namespace app {

class TraceFollower : public QObject {
    Q_OBJECT

  public:
    static constexpr int kTickMs = 100;
    /// Ticks without new events before the follower goes to sleep.
    static constexpr int kQuietTicks = 20;

    explicit TraceFollower(std::shared_ptr<eval::EventRing> ring, QObject* parent = nullptr);
    bool isAwake() const { return tick_.isActive(); }
    /// Takes what has arrived now, without waiting for the next tick.
    void drainNow();

  signals:
    /// New events in the order recorded.
    void eventsArrived(const std::vector<comm::TraceEvent>& events);
    /// Every tick while awake, with or without new events.
    void ticked();
    /// No new events for a while; the follower sleeps until the next one.
    void wentQuiet();

  private:
    void wake();
    void onTick();
    void sleep();

    std::shared_ptr<eval::EventRing> ring_;
    QTimer tick_;
    std::uint64_t next_ = 0;
    int quietTicks_ = 0;
};

}  // namespace app
