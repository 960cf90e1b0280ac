// The RTS/CTS handshake around every typed character, without widgets: which level RTS takes in
// Auto and Hand mode, when a send check runs, what it sends and what it refuses. The port, the
// two one-shot timers and the clock come from outside, so the logic runs on virtual time in
// tests and on Qt timers and the port in the tool.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "pending_transmit.h"

namespace app {

using HandshakeTime = std::chrono::steady_clock::time_point;

enum class HandshakeMode { Auto, Hand };

/// What the handshake needs from the port. Calls may throw; the handshake lets them pass.
class HandshakeLine {
  public:
    virtual ~HandshakeLine() = default;
    virtual void setRts(bool on) = 0;
    virtual bool ctsOn() = 0;
    /// Hands one byte to the port; whether it was queued is not looked at.
    virtual void writeByte(std::uint8_t byte) = 0;
};

/// A one-shot timer whose expiry the owner routes to the handshake.
class HandshakeTimer {
  public:
    virtual ~HandshakeTimer() = default;
    /// Starts the full interval anew, also when the timer is running.
    virtual void restart(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class HandshakeClock {
  public:
    virtual ~HandshakeClock() = default;
    virtual HandshakeTime now() const = 0;
};

/// The clock of the tool: the steady clock.
class SteadyHandshakeClock : public HandshakeClock {
  public:
    HandshakeTime now() const override { return std::chrono::steady_clock::now(); }
};

struct HandshakeTimers {
    HandshakeTimer& sendCheck;
    HandshakeTimer& rtsRelease;
};

/// Where the handshake's results go: each byte sent (for the echo) and the characters a send
/// check refused because CTS was off, with the time of that check.
struct HandshakeOutput {
    std::function<void(std::uint8_t byte)> sent;
    std::function<void(const PendingTransmit& refused, HandshakeTime when)> notSent;
};

class Handshake {
  public:
    /// From the first key of a burst to the check that sends what was typed.
    static constexpr std::chrono::milliseconds kSendCheckDelay{190};
    /// In Auto mode, how long RTS stays on after the last key or send check.
    static constexpr std::chrono::milliseconds kRtsReleaseDelay{200};

    Handshake(HandshakeLine& line, HandshakeTimers timers, const HandshakeClock& clock,
              HandshakeOutput output);

    HandshakeMode mode() const { return mode_; }
    void setMode(HandshakeMode mode) { mode_ = mode; }
    bool isAuto() const { return mode_ == HandshakeMode::Auto; }

    /// The RTS level chosen for Hand mode; off at start.
    bool rtsOnSelected() const { return rtsOnSelected_; }
    /// Chooses the Hand-mode RTS level and drives the line to it.
    void selectRts(bool on);
    /// Drives the line to the chosen Hand-mode level again.
    void driveSelectedRts();

    /// A typed byte: in Auto mode RTS goes on and its release starts anew; the send check is
    /// armed unless it already runs. A failing RTS call drops the byte.
    void keyTyped(std::uint8_t byte);
    /// Sends everything pending when CTS is on, else refuses it. A failing write stops the
    /// loop with its byte still first and the RTS release not restarted.
    void sendCheck();
    /// The RTS release timer expired.
    void releaseRts();

    const PendingTransmit& pending() const { return pending_; }

  private:
    void sendPending();
    void refusePending();

    HandshakeLine& line_;
    HandshakeTimers timers_;
    const HandshakeClock& clock_;
    HandshakeOutput output_;
    HandshakeMode mode_ = HandshakeMode::Auto;
    bool rtsOnSelected_ = false;
    PendingTransmit pending_;
};

}  // namespace app
