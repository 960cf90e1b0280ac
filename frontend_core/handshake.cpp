#include "handshake.h"

namespace app {

Handshake::Handshake(HandshakeLine& line, HandshakeTimers timers, const HandshakeClock& clock,
                     HandshakeOutput output)
    : line_(line), timers_(timers), clock_(clock), output_(std::move(output)) {}

void Handshake::selectRts(bool on) {
    rtsOnSelected_ = on;
    line_.setRts(on);
}

void Handshake::driveSelectedRts() {
    line_.setRts(rtsOnSelected_);
}

void Handshake::keyTyped(std::uint8_t byte) {
    if (isAuto()) {
        line_.setRts(true);
        timers_.rtsRelease.restart(kRtsReleaseDelay);
    }
    // A burst of keys shares the check armed by its first key.
    if (!timers_.sendCheck.isActive())
        timers_.sendCheck.restart(kSendCheckDelay);
    pending_.push(byte);
}

void Handshake::sendCheck() {
    timers_.sendCheck.stop();
    if (line_.ctsOn())
        sendPending();
    else
        refusePending();
    if (isAuto())
        timers_.rtsRelease.restart(kRtsReleaseDelay);
}

void Handshake::sendPending() {
    while (!pending_.empty()) {
        // A failing write leaves its byte first in the queue, unechoed, for the next check.
        line_.writeByte(pending_.front());
        output_.sent(pending_.front());
        pending_.popFront();
    }
}

void Handshake::refusePending() {
    output_.notSent(pending_, clock_.now());
    pending_.clear();
}

void Handshake::releaseRts() {
    // Off before the port call: a failing port must not raise an error box every interval.
    timers_.rtsRelease.stop();
    if (isAuto())
        line_.setRts(false);
}

}  // namespace app
