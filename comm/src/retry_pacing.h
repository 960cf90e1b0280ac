// Pacing for a worker whose device keeps failing (for example one that was unplugged): the
// first retry comes quickly, later ones back off to a few attempts a second, so a dead device
// never costs a whole processor.
#pragma once

#include <algorithm>
#include <cstdint>

#include "comm/wait_event.h"

namespace comm {

class RetryPacing {
  public:
    static constexpr std::uint32_t kFirstDelayMs = 10;
    static constexpr std::uint32_t kMaxDelayMs = 250;

    /// Sleeps before the next attempt; a signalled stop event ends the sleep at once.
    void pause(WaitEvent& stop) {
        stop.waitFor(delayMs_);
        delayMs_ = std::min(delayMs_ * 2, kMaxDelayMs);
    }
    void succeeded() { delayMs_ = kFirstDelayMs; }

  private:
    std::uint32_t delayMs_ = kFirstDelayMs;
};

}  // namespace comm
