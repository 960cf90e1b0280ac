// The port's input queue: the event monitor reads arriving bytes from the device into it ahead
// of the user, and the user's reads copy from it. It plays the part of a driver's input buffer:
// when it is full the monitor stops reading, and the device's own buffer (and the line's flow
// control, where configured) holds the rest, so no byte is ever dropped here.
//
// It has no lock of its own: every call is made under the port's receive lock, which also
// guards the port's device pointer, so a read takes one lock of ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "comm/device.h"
#include "port_session.h"

namespace comm {

class ReceiveQueue {
  public:
    /// Bytes read from the device are recorded into the session's trace as they are read.
    ReceiveQueue(std::size_t capacity, std::shared_ptr<PortSession> session);

    /// Reads what the device holds into the free room; `added` says how many bytes came.
    /// Returns the device's error (0 when it had nothing or the queue is full).
    int fill(Device& device, std::size_t& added);
    /// User: copies from the queue and, once it is empty, reads on from the device, so the
    /// bytes keep their order. `got` counts both. A device error is returned only when no
    /// byte was delivered. When the read frees room in a queue that a fill found full, it
    /// fills the queue again itself and hands the news to the main thread (EV_RXCHAR): no
    /// edge on the device announces bytes that were already waiting there.
    int read(std::span<std::uint8_t> buffer, std::size_t& got, Device& device);

    std::size_t size() const { return tail_ - head_; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    const std::size_t capacity_;
    std::size_t head_ = 0;  // first unread byte
    std::size_t tail_ = 0;  // one past the last unread byte
    bool stalled_ = false;  // a fill found no room: the device may hold more
    std::shared_ptr<PortSession> session_;
};

}  // namespace comm
