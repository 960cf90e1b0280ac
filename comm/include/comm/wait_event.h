// A manual-reset event: once signalled it releases every waiter, and every later wait,
// until it is reset. It is backed by an OS object that a device backend can wait for together
// with its device: an eventfd on Linux (one poll()), an event object on Windows (one
// WaitForMultipleObjects()).
#pragma once

#include <chrono>
#include <cstdint>

namespace comm {

enum class WaitResult { Signalled, TimedOut, Abandoned, Failed };

class WaitEvent {
  public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

    WaitEvent();
    ~WaitEvent();
    WaitEvent(const WaitEvent&) = delete;
    WaitEvent& operator=(const WaitEvent&) = delete;

    void signal();
    void reset();
    bool isSignalled() const;

    /// Waits up to timeoutMs milliseconds (kInfinite: no limit). Never throws; a failing wait
    /// gives Failed and keeps the OS error code in lastError().
    WaitResult waitFor(std::uint32_t timeoutMs);

    /// Linux: the descriptor that is readable while the event is signalled (-1 if it could not
    /// be created, in which case every wait fails). Always -1 on Windows.
    int fd() const { return fd_; }
    /// Windows: the event object's HANDLE (null if it could not be created). Null on Linux.
    void* handle() const { return handle_; }
    int lastError() const { return lastError_; }

  private:
    int fd_ = -1;
    void* handle_ = nullptr;
    int lastError_ = 0;
};

}  // namespace comm
