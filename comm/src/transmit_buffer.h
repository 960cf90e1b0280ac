// The transmit worker's buffer, a ring: callers append behind the newest byte, the worker
// writes the oldest bytes and removes them. Removing never moves the bytes that remain (a flat
// buffer that moved them to the front moved most of the buffer with every write), and the
// bytes the worker is writing stay put while callers append.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace comm {

class TransmitBuffer {
  public:
    explicit TransmitBuffer(std::int32_t capacity)
        : data_(new std::uint8_t[capacity > 0 ? capacity : 1]), capacity_(capacity) {}

    std::int32_t size() const { return size_; }
    std::int32_t capacity() const { return capacity_; }

    /// The oldest bytes as far as they lie in one piece: what the next write takes.
    std::uint8_t* front() { return data_.get() + head_; }
    std::int32_t frontSize() const { return std::min(size_, capacity_ - head_); }

    /// The caller guarantees the room (size() + count <= capacity()).
    void append(const std::uint8_t* source, std::int32_t count) {
        const std::int32_t tail = (head_ + size_) % capacity_;
        const std::int32_t first = std::min(count, capacity_ - tail);
        std::memcpy(data_.get() + tail, source, static_cast<std::size_t>(first));
        std::memcpy(data_.get(), source + first, static_cast<std::size_t>(count - first));
        size_ += count;
    }
    /// Removes `count` (at most frontSize()) of the oldest bytes.
    void consume(std::int32_t count) {
        size_ -= count;
        // An empty ring starts again at the beginning, so that what comes next lies in one
        // piece for as long as possible.
        head_ = size_ == 0 ? 0 : (head_ + count) % capacity_;
    }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::int32_t head_ = 0;
    std::int32_t size_ = 0;
    std::int32_t capacity_;
};

}  // namespace comm
