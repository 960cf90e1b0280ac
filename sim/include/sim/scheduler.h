// Time and timers as the simulator's models see them. The models never read a clock or sleep:
// they ask a Scheduler, which is the real event loop in the program and a virtual clock in tests,
// so every timing rule of the model can be checked exactly and without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace sim {

/// A point in time, counted from an origin the scheduler chooses.
using Time = std::chrono::nanoseconds;
using Duration = std::chrono::nanoseconds;

/// Identifies a pending timer; 0 is never used, so it can mean "none".
using TimerId = std::uint64_t;

class Scheduler {
  public:
    virtual ~Scheduler() = default;

    virtual Time now() const = 0;
    /// Runs `action` once at `when` (at once on the next turn if `when` has passed). Timers due at
    /// the same time run in the order they were set.
    virtual TimerId callAt(Time when, std::function<void()> action) = 0;
    /// Forgets a pending timer; harmless for one that has run or was cancelled.
    virtual void cancel(TimerId id) = 0;

    TimerId callAfter(Duration delay, std::function<void()> action) {
        return callAt(now() + delay, std::move(action));
    }
};

}  // namespace sim
