// The transmit worker's buffer: a ring of bytes, guarded by the worker's lock. Bytes are
// appended behind the newest one and removed from the front once written; removing never
// moves the bytes that remain, so the worker may write the front bytes without the lock while
// the caller appends behind them.
#pragma once

#include <algorithm>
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
    std::int32_t size() const { return size_; }
    std::int32_t room() const { return capacity_ - size_; }

    /// The caller guarantees the room (count <= room()).
    void append(const std::uint8_t* source, std::int32_t count) {
        const std::int32_t at = index(static_cast<std::int64_t>(head_) + size_);
        const std::int32_t first = std::min(count, capacity_ - at);
        std::memcpy(data_.get() + at, source, static_cast<std::size_t>(first));
        std::memcpy(data_.get(), source + first, static_cast<std::size_t>(count - first));
        size_ += count;
    }
    /// The oldest bytes as far as they lie in one piece: what the next write takes.
    const std::uint8_t* front() const { return data_.get() + head_; }
    std::int32_t frontSize() const { return std::min(size_, capacity_ - head_); }
    /// Removes `count` (at most frontSize()) of the oldest bytes.
    void consume(std::int32_t count) {
        head_ = index(static_cast<std::int64_t>(head_) + count);
        size_ -= count;
        if (size_ == 0)
            head_ = 0;  // the next write starts at the beginning, in one piece
    }
    void clear() { head_ = size_ = 0; }

  private:
    std::int32_t index(std::int64_t position) const {
        return static_cast<std::int32_t>(position >= capacity_ ? position - capacity_ : position);
    }

    std::unique_ptr<std::uint8_t[]> data_;
    const std::int32_t capacity_;
    std::int32_t head_ = 0;  // the oldest byte
    std::int32_t size_ = 0;
};

}  // namespace comm
