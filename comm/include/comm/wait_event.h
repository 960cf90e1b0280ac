// A manual-reset event: once signalled it releases every waiter, and every later wait,
// until it is reset. It is backed by an eventfd, so that a device backend can wait for it
// and for its device in one poll().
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

    /// The descriptor that is readable while the event is signalled (-1 if it could not be
    /// created, in which case every wait fails).
    int fd() const { return fd_; }
    int lastError() const { return lastError_; }

  private:
    int fd_;
    int lastError_ = 0;
};

}  // namespace comm
