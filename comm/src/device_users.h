// What the device backends share for closing safely while other threads are inside them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "comm/wait_event.h"

namespace comm {

/// Counts the callers inside a device's calls that wait without holding the device's lock, so
/// that close() can wait for them to leave before it releases what they use. Every member runs
/// with the device's lock held.
class DeviceUsers {
  public:
    void enter() { ++inside_; }
    void leave() {
        if (--inside_ == 0)
            left_.notify_all();
    }
    /// Waits until every caller has left; `lock` holds the device's lock.
    void waitUntilLeft(std::unique_lock<std::mutex>& lock) {
        left_.wait(lock, [this] { return inside_ == 0; });
    }

  private:
    std::condition_variable left_;
    int inside_ = 0;
};

/// Milliseconds left until `deadline` for poll(), rounded up so that a wait never ends early;
/// 0 once it has passed.
inline int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

/// The same for a timeout of `timeoutMs` that began at `start`; -1 (no limit) for
/// WaitEvent::kInfinite.
inline int remainingMs(std::chrono::steady_clock::time_point start, std::uint32_t timeoutMs) {
    if (timeoutMs == WaitEvent::kInfinite)
        return -1;
    return remainingMs(start + std::chrono::milliseconds(timeoutMs));
}

}  // namespace comm
