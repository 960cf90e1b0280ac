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
    /// Set by the first worker that finds the device gone for good, so that it is reported
    /// once per open.
    std::atomic<bool> deviceLost{false};
    /// Where the workers record what they observe; off unless the application set a sink.
    std::shared_ptr<const TraceTap> trace;
};

}  // namespace comm
