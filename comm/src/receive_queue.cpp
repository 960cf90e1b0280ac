#include "receive_queue.h"

#include <algorithm>
#include <cstring>

namespace comm {

ReceiveQueue::ReceiveQueue(std::size_t capacity, std::shared_ptr<const TraceTap> trace)
    : data_(new std::uint8_t[std::max<std::size_t>(capacity, 1)]),
      capacity_(std::max<std::size_t>(capacity, 1)),
      trace_(std::move(trace)) {}

int ReceiveQueue::fill(Device& device, std::size_t& added) {
    std::lock_guard lock(mutex_);
    added = 0;
    if (head_ > 0) {
        // Unread bytes move to the front, so the room is one block for the device's read.
        std::memmove(data_.get(), data_.get() + head_, tail_ - head_);
        tail_ -= head_;
        head_ = 0;
    }
    if (tail_ == capacity_) {
        stalled_ = true;
        return 0;
    }
    std::size_t got = 0;
    const int error =
        device.read(std::span<std::uint8_t>(data_.get() + tail_, capacity_ - tail_), got);
    if (trace_)
        trace_->recordBytes(comm::TraceKind::ByteReceived, data_.get() + tail_, got);
    tail_ += got;
    added = got;
    // A read that filled the room may have left bytes behind in the device.
    stalled_ = tail_ == capacity_;
    return error;
}

int ReceiveQueue::read(std::span<std::uint8_t> buffer, std::size_t& got, Device& device) {
    std::lock_guard lock(mutex_);
    got = takeLocked(buffer);
    int error = 0;
    if (got < buffer.size()) {
        std::size_t direct = 0;
        error = device.read(buffer.subspan(got), direct);
        if (trace_)
            trace_->recordBytes(comm::TraceKind::ByteReceived, buffer.data() + got, direct);
        got += direct;
    }
    if (stalled_ && tail_ - head_ < capacity_) {
        stalled_ = false;
        roomFreedRaised_ = true;
        roomFreed_.signal();
    }
    return got > 0 ? 0 : error;
}

bool ReceiveQueue::takeRoomFreed() {
    // Under the lock that the signal is given with, so the flag and the event agree.
    std::lock_guard lock(mutex_);
    if (!roomFreedRaised_)
        return false;
    roomFreedRaised_ = false;
    roomFreed_.reset();
    return true;
}

std::size_t ReceiveQueue::takeLocked(std::span<std::uint8_t> buffer) {
    const std::size_t count = std::min(buffer.size(), tail_ - head_);
    std::memcpy(buffer.data(), data_.get() + head_, count);
    head_ += count;
    if (head_ == tail_)
        head_ = tail_ = 0;
    return count;
}

std::size_t ReceiveQueue::size() const {
    std::lock_guard lock(mutex_);
    return tail_ - head_;
}

}  // namespace comm
