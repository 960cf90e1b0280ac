// One transmission under the modem's handshake, as the tool's Auto mode drives it, with a
// half-duplex station's manners: listen until the other station's carrier has been off for a
// moment, RTS on, wait for CTS (up to a timeout), send, wait until the bytes can have left the
// PC (their time on the serial line, and the device's own queue empty), keep RTS on for the
// release delay, RTS off, and see CTS go off (up to the same timeout) before the next one. It
// never blocks: the owner calls poll() when a line event arrives or its deadline() passes.
#pragma once

#include <optional>
#include <vector>

#include "eval/link_line.h"

namespace eval {

struct HandshakeTiming {
    /// How long to wait for CTS after RTS on; the tool's send check runs after 190 ms.
    Milliseconds ctsTimeout{190};
    /// How long RTS stays on after the last byte has left the PC.
    Milliseconds releaseDelay{20};
    /// Listening before talking: how long the other station's carrier must have been off before
    /// RTS goes on, so that its modem has turned from sending to receiving.
    Milliseconds carrierGap{20};
    /// The longest wait for the other station's carrier to drop; RTS then goes on regardless
    /// (a carrier that never drops is a jammed channel, and the frame's fate shows it).
    Milliseconds carrierTimeout{2000};
};

class KeyedTransmitter {
  public:
    enum class Outcome : std::uint8_t { None, Written, CtsMissing, Released };

    KeyedTransmitter(LinkLine& line, const HandshakeTiming& timing)
        : line_(line), timing_(timing) {}

    /// Starts a transmission of `bytes`: RTS goes on once the air is free. Only while not busy().
    void begin(std::vector<std::uint8_t> bytes, TimePoint now);
    /// Moves on as far as the line and the time allow; reports what happened. Also while idle,
    /// to follow the other station's carrier.
    Outcome poll(TimePoint now);
    /// Drops RTS at once and forgets the transmission. Throws nothing: a line that refuses
    /// (its device is gone) has nothing left to key.
    void abort(TimePoint now) noexcept;

    bool busy() const { return state_ != State::Idle; }
    /// When poll() must run next at the latest, while busy.
    std::optional<TimePoint> deadline() const;
    /// From RTS on to CTS seen, of the last transmission that got CTS.
    double keyUpMilliseconds() const { return keyUpMs_; }
    /// Bytes of the current or last transmission.
    std::size_t size() const { return bytes_.size(); }
    /// Total time RTS was on, over all transmissions.
    double rtsOnMilliseconds() const { return rtsOnMs_; }

  private:
    enum class State : std::uint8_t {
        Idle,
        Listening,
        WaitingForCts,
        Draining,
        Releasing,
        Unkeying
    };
    /// Notes when the other station's carrier went off.
    void watchCarrier(TimePoint now);
    void dropRts(TimePoint now);

    LinkLine& line_;
    const HandshakeTiming timing_;
    State state_ = State::Idle;
    std::vector<std::uint8_t> bytes_;
    bool carrierOn_ = false;
    TimePoint carrierOffAt_ = TimePoint::min();
    TimePoint listeningSince_{};
    TimePoint rtsOnAt_{};
    TimePoint drainCheckAt_{};
    TimePoint drainedAt_{};
    TimePoint rtsOffAt_{};
    TimePoint unkeyCheckAt_{};
    double keyUpMs_ = 0;
    double rtsOnMs_ = 0;
};

}  // namespace eval
