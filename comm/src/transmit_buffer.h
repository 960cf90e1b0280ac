// The transmit worker's flat buffer: bytes always start at the front; callers append behind
// the end, the worker removes written bytes from the front.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace comm {

class TransmitBuffer {
  public:
    explicit TransmitBuffer(std::int32_t capacity)
        : data_(new std::uint8_t[capacity > 0 ? capacity : 1]), capacity_(capacity) {}

    std::uint8_t* data() { return data_.get(); }
    std::int32_t size() const { return size_; }
    std::int32_t capacity() const { return capacity_; }

    /// The caller guarantees the room.
    void append(const std::uint8_t* source, std::int32_t count) {
        std::memcpy(data_.get() + size_, source, static_cast<std::size_t>(count));
        size_ += count;
    }
    /// Removes `count` (at most size()) bytes from the front.
    void consume(std::int32_t count) {
        std::memmove(data_.get(), data_.get() + count, static_cast<std::size_t>(size_ - count));
        size_ -= count;
    }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::int32_t size_ = 0;
    std::int32_t capacity_;
};

}  // namespace comm
