// One open of a port, as the workers and their hand-offs see it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "comm/main_thread.h"
#include "trace_tap.h"

namespace comm {

class SerialPort;

struct PortSession {
    PortSession(SerialPort& owner, MainThread& loop, std::shared_ptr<const TraceTap> tap)
        : port(owner), mainThread(loop), trace(std::move(tap)) {}

    /// Touched on the main thread only, and only while `current` holds.
    SerialPort& port;
    MainThread& mainThread;
    /// Main thread only. Cleared when the port is opened again or destroyed: from then on a
    /// hand-off of this session delivers nothing more, and one that finds it cleared after a
    /// handler returned stops before touching the port again.
    bool current = true;
    /// Main thread only. Set while the pending events are being delivered; a hand-off that
    /// runs meanwhile (a handler ran a nested event loop) leaves them to that delivery, so
    /// handlers never overlap and keep their order.
    bool delivering = false;

    /// What the workers learned and the main thread has not taken yet: event bits, merged.
    /// A worker posts one hand-off when they go from none to some (PortDispatch::handOff).
    std::mutex pendingLock;
    std::uint32_t pending = 0;

    /// Set by the first worker that finds the device gone for good, so that it is reported
    /// once per open.
    std::atomic<bool> deviceLost{false};
    /// Where the workers record what they observe; off unless the application set a sink.
    std::shared_ptr<const TraceTap> trace;
};

}  // namespace comm
