// One open of a port, as the workers and their hand-offs see it.
#pragma once

#include <atomic>
#include <memory>

#include "trace_tap.h"

namespace comm {

struct PortSession {
    /// Main thread only. Cleared when the port is opened again or destroyed: from then on a
    /// hand-off of this session delivers nothing more, and a hand-off that finds it cleared
    /// after a handler returned stops before touching the port again.
    bool current = true;
    /// Main thread only. Set while a batch of this session's events is being delivered; events
    /// that arrive meanwhile (a handler ran a nested event loop) wait in `deferredEvents` and
    /// are delivered once that batch is done, so handlers never overlap and keep their order.
    bool delivering = false;
    std::uint32_t deferredEvents = 0;
    /// Set by the first worker that finds the device gone for good, so that it is reported
    /// once per open.
    std::atomic<bool> deviceLost{false};
    /// Where the workers record what they observe; off unless the application set a sink.
    std::shared_ptr<const TraceTap> trace;
};

}  // namespace comm
