// The port's input queue: the event monitor reads arriving bytes from the device into it ahead
// of the user, and the user's reads copy from it. It plays the part of a driver's input buffer:
// when it is full the monitor stops reading, and the device's own buffer (and the line's flow
// control, where configured) holds the rest, so no byte is ever dropped here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "comm/device.h"
#include "comm/wait_event.h"
#include "trace_tap.h"

namespace comm {

class ReceiveQueue {
  public:
    /// Every byte read from the device is recorded into `trace` as it is read.
    explicit ReceiveQueue(std::size_t capacity, std::shared_ptr<const TraceTap> trace = nullptr);

    /// Reads what the device holds into the free room; `added` says how many bytes came (the
    /// queue's size before and after cannot tell: a user's read may take bytes meanwhile).
    /// Returns the device's error (0 when it had nothing or the queue is full).
    int fill(Device& device, std::size_t& added);
    /// User: copies from the queue and, once it is empty, reads on from the device, so the
    /// bytes keep their order. `got` counts both. A device error is returned only when no
    /// byte was delivered.
    int read(std::span<std::uint8_t> buffer, std::size_t& got, Device& device);

    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }
    /// Signalled when a read frees room in a queue that a fill found full. The monitor waits
    /// for it together with its device (and hands it on where the main thread's loop reads),
    /// and its stop request signals it too.
    WaitEvent& roomFreed() { return roomFreed_; }
    /// Whether a read freed room since the last call, and if so resets roomFreed(). Checked
    /// after every wait, also when the device reported events: a steady stream of them (CTS
    /// changes) must not keep the monitor from reading on.
    bool takeRoomFreed();

  private:
    std::size_t takeLocked(std::span<std::uint8_t> buffer);

    mutable std::mutex mutex_;  // guards everything below; held across the device's read
    std::unique_ptr<std::uint8_t[]> data_;
    const std::size_t capacity_;
    std::size_t head_ = 0;  // first unread byte
    std::size_t tail_ = 0;  // one past the last unread byte
    bool stalled_ = false;  // a fill found no room; the next read that frees some signals
    WaitEvent roomFreed_;
    bool roomFreedRaised_ = false;  // set with each signal of roomFreed_
    std::shared_ptr<const TraceTap> trace_;
};

}  // namespace comm
