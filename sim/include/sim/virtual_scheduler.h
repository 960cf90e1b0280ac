// A scheduler whose clock only moves when told to: the models run in tests on virtual time,
// deterministically and without the network.
#pragma once

#include "sim/scheduler.h"
#include "sim/timer_queue.h"

namespace sim {

class VirtualScheduler : public Scheduler {
  public:
    Time now() const override { return now_; }
    TimerId callAt(Time when, std::function<void()> action) override;
    void cancel(TimerId id) override { timers_.cancel(id); }

    /// Moves the clock forward by `step`, running every timer that falls due on the way at its
    /// own due time.
    void advance(Duration step);
    /// Runs the timers due now (those set for the present or the past).
    void runDue() { advance(Duration{0}); }

  private:
    Time now_{0};
    TimerQueue timers_;
};

}  // namespace sim
