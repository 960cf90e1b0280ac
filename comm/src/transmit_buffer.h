// The transmit worker's buffer, a ring shared without a lock by one producer (the port's owner,
// appending behind the newest byte) and one consumer at a time (the worker, or a caller waiting
// for room, writing the oldest bytes and removing them; the transmit worker's front lock decides
// which). A caller queueing byte after byte pays a copy and an atomic store per call,
// not a lock that the worker takes too. Removing never moves the bytes that remain, and the
// bytes the worker is writing stay put while the producer appends.
//
// Positions run over twice the capacity, so that a full ring and an empty one differ. The
// producer publishes its bytes with a release store of the end (a sequentially consistent one
// costs a locked instruction per call); the worker's removals and the loads of either position
// are sequentially consistent. Whether the other side sleeps is looked at after a fence (see
// the transmit worker).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace comm {

class TransmitBuffer {
  public:
    explicit TransmitBuffer(std::int32_t capacity)
        : data_(new std::uint8_t[capacity > 0 ? capacity : 1]),
          capacity_(std::max<std::int32_t>(capacity, 0)) {}

    std::int32_t capacity() const { return capacity_; }
    /// Either side: the bytes queued and not yet removed (a snapshot).
    std::int32_t size() const { return distance(head_.load(), tail_.load()); }

    /// Either side: the room free for append(); it only grows until the producer appends.
    std::int32_t room() const { return capacity_ - size(); }

    // ---- Producer ----
    /// Whether `count` bytes fit now. Looks at the consumer's position only when the one it
    /// saw last leaves too little room: that position's cache line moves between the
    /// processors with every removal, and a caller queueing byte after byte would fetch it
    /// with every call.
    bool fits(std::int32_t count) {
        const std::int64_t tail = tail_.load(std::memory_order_relaxed);
        if (capacity_ - distance(seenHead_, tail) >= count)
            return true;
        seenHead_ = head_.load();
        return capacity_ - distance(seenHead_, tail) >= count;
    }
    /// The caller guarantees the room (fits(count)).
    void append(const std::uint8_t* source, std::int32_t count) {
        const std::int64_t tail = tail_.load(std::memory_order_relaxed);
        const std::int64_t at = index(tail);
        const std::int32_t first = static_cast<std::int32_t>(
            std::min<std::int64_t>(count, static_cast<std::int64_t>(capacity_) - at));
        std::memcpy(data_.get() + at, source, static_cast<std::size_t>(first));
        std::memcpy(data_.get(), source + first, static_cast<std::size_t>(count - first));
        tail_.store(advance(tail, count), std::memory_order_release);
    }

    // ---- Consumer ----
    /// The oldest bytes as far as they lie in one piece: what the next write takes.
    const std::uint8_t* front() const {
        return data_.get() + index(head_.load(std::memory_order_relaxed));
    }
    std::int32_t frontSize() const {
        const std::int64_t head = head_.load(std::memory_order_relaxed);
        return static_cast<std::int32_t>(std::min<std::int64_t>(
            distance(head, tail_.load()), static_cast<std::int64_t>(capacity_) - index(head)));
    }
    /// Removes `count` (at most frontSize()) of the oldest bytes.
    void consume(std::int32_t count) {
        head_.store(advance(head_.load(std::memory_order_relaxed), count));
    }

  private:
    std::int64_t index(std::int64_t position) const {
        return position >= capacity_ ? position - capacity_ : position;
    }
    // In 64 bits: twice a capacity near the largest int32 does not fit 32.
    std::int64_t span() const { return 2 * static_cast<std::int64_t>(capacity_); }
    std::int64_t advance(std::int64_t position, std::int32_t count) const {
        const std::int64_t next = position + count;
        return next >= span() ? next - span() : next;
    }
    std::int32_t distance(std::int64_t head, std::int64_t tail) const {
        return static_cast<std::int32_t>(tail >= head ? tail - head : tail + span() - head);
    }

    std::unique_ptr<std::uint8_t[]> data_;
    const std::int32_t capacity_;
    // Each written by one side only; apart, so that the producer's stores do not slow the
    // consumer's and the other way round.
    alignas(64) std::atomic<std::int64_t> head_{0};
    alignas(64) std::atomic<std::int64_t> tail_{0};
    // The producer's own: the consumer's position when it last looked (the room it leaves
    // only grows).
    std::int64_t seenHead_ = 0;
};

}  // namespace comm
