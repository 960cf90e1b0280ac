/*
 * Keeps simulated time: advance moves now_ to each due timer before running its action, so a timer
 * that an action adds up to target still runs in the same call.
 */
#include "sim/virtual_scheduler.h"

#include <algorithm>

namespace sim {

TimerId VirtualScheduler::callAt(Time when, std::function<void()> action) {
    return timers_.add(std::max(when, now_), std::move(action));
}

void VirtualScheduler::advance(Duration step) {
    const Time target = now_ + step;
    while (const auto due = timers_.nextDue()) {
        if (*due > target)
            break;
        now_ = *due;
        if (auto action = timers_.takeDue(now_))
            (*action)();
    }
    now_ = target;
}

}  // namespace sim
