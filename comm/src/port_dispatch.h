// Turns event bits into the port's events, on the main thread. The workers' hand-offs call it;
// it is the only way in to the port's handlers from outside the port.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "comm/serial_port.h"
#include "port_session.h"

namespace comm {

class PortDispatch {
  public:
    /// A bit beyond the OS event bits: the device is gone for good (onDeviceLost).
    static constexpr std::uint32_t kDeviceLost = 0x80000000u;
    /// Another bit: the input queue has room again, so a main thread that reads the received
    /// bytes itself reads on (it rested while the queue was full).
    static constexpr std::uint32_t kRoomFreed = 0x40000000u;

    /// Delivers `events` in the fixed order: received bytes (onRxChar with what the input
    /// queue holds; where the main thread reads them, what the device holds is read first, so
    /// that they come ahead of the events that followed them), line errors (onError), the notify
    /// events, then the lost device. Stops as soon as a handler ends the session (opens the port
    /// again or destroys it); nothing of the port is touched after that. An exception from onRxChar
    /// or a notify handler skips the rest of the batch and passes to the caller; one from onError
    /// is reported here and the batch goes on.
    static void deliver(SerialPort& port, const PortSession& session, std::uint32_t events);

    /// Any thread: queues deliver(events) for the main thread without waiting; it runs only if
    /// the gate is still open then. An exception from a handler is reported with `sender`.
    static void post(HandOffGate& gate, SerialPort& port, std::shared_ptr<PortSession> session,
                     std::uint32_t events, const void* sender);
    /// The same for a drained transmit buffer (EV_TXEMPTY). Drains that follow each other
    /// before the main thread gets to them are merged into one report: `queued` is set while
    /// one waits.
    static void postDrained(HandOffGate& gate, SerialPort& port,
                            std::shared_ptr<PortSession> session,
                            std::shared_ptr<std::atomic<bool>> queued, const void* sender);
};

}  // namespace comm
