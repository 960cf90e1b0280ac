/*
 * Keeps timers sorted by due time, plus an index from id to due time that lets a cancel rebuild
 * the sorted key.
 */
#include "sim/timer_queue.h"

namespace sim {

TimerId TimerQueue::add(Time when, std::function<void()> action) {
    // Rising ids make timers with equal due times come out in the order added.
    const TimerId id = ++lastId_;
    timers_.emplace(Key{when, id}, std::move(action));
    dueById_.emplace(id, when);
    return id;
}

void TimerQueue::cancel(TimerId id) {
    const auto found = dueById_.find(id);
    if (found == dueById_.end())
        return;
    timers_.erase(Key{found->second, id});
    dueById_.erase(found);
}

std::optional<Time> TimerQueue::nextDue() const {
    if (timers_.empty())
        return std::nullopt;
    return timers_.begin()->first.first;
}

std::optional<std::function<void()>> TimerQueue::takeDue(Time now) {
    if (timers_.empty() || timers_.begin()->first.first > now)
        return std::nullopt;
    auto first = timers_.begin();
    // The timer leaves both maps before its action runs, so cancelling its id from there does
    // nothing.
    std::function<void()> action = std::move(first->second);
    dueById_.erase(first->first.second);
    timers_.erase(first);
    return action;
}

}  // namespace sim
