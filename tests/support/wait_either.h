// Waiting for either of two events. Only the fake device needs that (its own wake-up and a
// caller's stop): each real backend waits on its device together with the stop event in one
// call of its own.
#pragma once

#include <cstdint>

#include "comm/wait_event.h"

namespace testsupport {

/// Sleeps until `wake` or `stop` (may be null) is signalled or `timeoutMs` has passed
/// (comm::WaitEvent::kInfinite: no limit).
void waitForEither(const comm::WaitEvent& wake, const comm::WaitEvent* stop,
                   std::uint32_t timeoutMs);

}  // namespace testsupport
