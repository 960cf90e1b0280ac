// Pending timers ordered by due time, the part that the event loop and the virtual clock share.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "sim/scheduler.h"

namespace sim {

class TimerQueue {
  public:
    TimerId add(Time when, std::function<void()> action);
    void cancel(TimerId id);

    /// Due time of the earliest pending timer.
    std::optional<Time> nextDue() const;
    /// Removes the earliest timer if it is due at or before `now` and returns its action.
    std::optional<std::function<void()>> takeDue(Time now);

  private:
    using Key = std::pair<Time, TimerId>;
    std::map<Key, std::function<void()>> timers_;
    std::unordered_map<TimerId, Time> dueById_;
    TimerId lastId_ = 0;
};

}  // namespace sim
