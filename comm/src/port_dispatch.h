// The one hand-off from a port's workers to its handlers: the workers add event bits to the
// session's pending set, and the main thread takes the set and turns the bits into the port's
// events, in a fixed order. It is the only way in to the port's handlers from outside the port.
#pragma once

#include <cstdint>
#include <memory>

#include "port_session.h"

namespace comm {

class PortDispatch {
  public:
    /// A bit beyond the OS event bits: the device is gone for good (onDeviceLost).
    static constexpr std::uint32_t kDeviceLost = 0x80000000u;

    /// Any thread: adds `events` to the session's pending set and, when the set was empty,
    /// posts one task to the main thread that delivers it. Never waits for the main thread.
    static void handOff(const std::shared_ptr<PortSession>& session, std::uint32_t events);

    /// Main thread: takes the pending set and delivers it in the fixed order: received bytes
    /// (onRxChar with what the input queue holds), line errors (onError), the notify events,
    /// then the lost device; then takes it again until it stays empty. Stops as soon as a
    /// handler ends the session (opens the port again or destroys it); nothing of the port is
    /// touched after that. An exception from onRxChar or a notify handler skips the rest of
    /// the batch and passes to the caller; one from onError is reported here and the batch
    /// goes on. Called while the session's events are being delivered (from a nested event
    /// loop in a handler), it does nothing: that delivery takes the set when its batch is done.
    static void deliverPending(const std::shared_ptr<PortSession>& session);

  private:
    static void post(std::shared_ptr<PortSession> session);
    /// One batch, in the fixed order; false once a handler has ended the session.
    static bool deliverBatch(SerialPort& port, const PortSession& session, std::uint32_t events);
};

}  // namespace comm
