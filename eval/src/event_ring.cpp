/*
 * Keeps the latest trace events in a fixed ring under a mutex. Events are numbered from 0 by
 * recorded_, and number n lives in slot n modulo the size, so a reader can pass copySince() the
 * number it last returned and get what is new.
 */
#include "eval/event_ring.h"

#include <algorithm>

namespace eval {

EventRing::EventRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

void EventRing::record(const comm::TraceEvent* events, std::size_t count) noexcept {
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < count; ++i)
            slots_[(recorded_ + i) % slots_.size()] = events[i];
        recorded_ += count;
    }
    // Runs after the lock is released, so wake_ may read the ring. The exchange lets one batch per
    // arming call it.
    if (count > 0 && armed_.exchange(false) && wake_)
        wake_();
}

std::uint64_t EventRing::recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
}

// The caller must hold mutex_. With 4 slots and 10 recorded, the oldest is 6.
std::uint64_t EventRing::oldestKept() const {
    return recorded_ > slots_.size() ? recorded_ - slots_.size() : 0;
}

std::uint64_t EventRing::copySince(std::uint64_t from, std::vector<comm::TraceEvent>& out) const {
    std::lock_guard lock(mutex_);
    for (std::uint64_t seq = std::max(from, oldestKept()); seq < recorded_; ++seq)
        out.push_back(slots_[seq % slots_.size()]);
    return recorded_;
}

std::vector<comm::TraceEvent> EventRing::events() const {
    std::vector<comm::TraceEvent> out;
    copySince(0, out);
    return out;
}

std::optional<std::int64_t> EventRing::dataFrom() const {
    std::lock_guard lock(mutex_);
    if (recorded_ <= slots_.size())
        return std::nullopt;
    return slots_[oldestKept() % slots_.size()].timeNs;
}

void EventRing::clear() {
    std::lock_guard lock(mutex_);
    recorded_ = 0;
}

}  // namespace eval
