#include "receive_queue.h"

#include <algorithm>
#include <cstring>

#include "port_dispatch.h"

namespace comm {

ReceiveQueue::ReceiveQueue(std::size_t capacity, std::shared_ptr<PortSession> session)
    : data_(new std::uint8_t[std::max<std::size_t>(capacity, 1)]),
      capacity_(std::max<std::size_t>(capacity, 1)),
      session_(std::move(session)) {}

int ReceiveQueue::fill(Device& device, std::size_t& added) {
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
    session_->trace->recordBytes(TraceKind::ByteReceived, data_.get() + tail_, got);
    tail_ += got;
    added = got;
    // A read that filled the room may have left bytes behind in the device.
    stalled_ = tail_ == capacity_;
    return error;
}

int ReceiveQueue::read(std::span<std::uint8_t> buffer, std::size_t& got, Device& device) {
    got = std::min(buffer.size(), size());
    std::memcpy(buffer.data(), data_.get() + head_, got);
    head_ += got;
    if (head_ == tail_)
        head_ = tail_ = 0;
    int error = 0;
    if (got < buffer.size()) {
        std::size_t direct = 0;
        error = device.read(buffer.subspan(got), direct);
        session_->trace->recordBytes(TraceKind::ByteReceived, buffer.data() + got, direct);
        got += direct;
    }
    if (stalled_ && size() < capacity_) {
        // A failing device shows in the monitor's next wait; this read has its bytes.
        std::size_t added = 0;
        fill(device, added);
        if (added > 0)
            PortDispatch::handOff(session_, EV_RXCHAR);
    }
    return got > 0 ? 0 : error;
}

}  // namespace comm
