// Small routines: a polled deadline on the monotonic clock, a minimum and a flag test.
#pragma once

#include <chrono>
#include <cstdint>

namespace comm {

class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    /// Starts the deadline now. The monotonic clock never wraps, so no wrap rule is needed.
    explicit Deadline(std::chrono::milliseconds timeout)
        : start_(Clock::now()), timeout_(timeout) {}

    /// True once strictly more than the timeout has passed since the start.
    bool expired() const { return Clock::now() - start_ > timeout_; }
    /// The point in time after which expired() holds.
    Clock::time_point expiry() const { return start_ + timeout_; }

  private:
    Clock::time_point start_;
    std::chrono::milliseconds timeout_;
};

inline std::int32_t min(std::int32_t a, std::int32_t b) {
    return b < a ? b : a;
}

/// True when some bit is set in both, taken as a signed 32-bit number greater than 0.
inline bool hasFlag(std::uint32_t flag, std::uint32_t value) {
    return static_cast<std::int32_t>(flag & value) > 0;
}

}  // namespace comm
