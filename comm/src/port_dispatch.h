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

    /// Delivers `events` in the fixed order: received bytes (onRxChar with what the input
    /// queue holds), line errors (onError), the notify events, then the lost device. Stops as
    /// soon as a handler ends the session (opens the port again or destroys it); nothing of the
    /// port is touched after that. An exception from onRxChar or a notify handler skips the rest
    /// of the batch and passes to the caller; one from onError is reported here and the batch
    /// goes on. Called while a batch of the same session is being delivered (from a nested
    /// event loop in a handler), it only adds the events to those that follow that batch.
    static void deliver(SerialPort& port, PortSession& session, std::uint32_t events);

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

  private:
    /// One batch, in the fixed order; false once a handler has ended the session.
    static bool deliverBatch(SerialPort& port, const PortSession& session, std::uint32_t events);
};

}  // namespace comm
