#include "eval/keyed_transmitter.h"

namespace eval {
namespace {

// Once the bytes' time on the line has passed, a device that still reports output queued is
// looked at this often: the line reports the end of its own queue, not always the device's.
constexpr Milliseconds kDrainCheck{2};

}  // namespace

void KeyedTransmitter::begin(std::vector<std::uint8_t> bytes, TimePoint now) {
    bytes_ = std::move(bytes);
    listeningSince_ = now;
    state_ = State::Listening;
}

void KeyedTransmitter::watchCarrier(TimePoint now) {
    const bool on = line_.carrier();
    if (carrierOn_ && !on)
        carrierOffAt_ = now;
    carrierOn_ = on;
}

KeyedTransmitter::Outcome KeyedTransmitter::poll(TimePoint now) {
    watchCarrier(now);
    switch (state_) {
        case State::Idle:
            return Outcome::None;
        case State::Listening:
            if (carrierOn_ ? now < listeningSince_ + timing_.carrierTimeout
                           : now < carrierOffAt_ + timing_.carrierGap) {
                return Outcome::None;
            }
            rtsOnAt_ = now;
            state_ = State::WaitingForCts;
            line_.setRts(true);
            [[fallthrough]];
        case State::WaitingForCts:
            if (line_.cts()) {
                keyUpMs_ = millisecondsBetween(rtsOnAt_, now);
                line_.write(bytes_);
                // The bytes cannot have left the PC before their time on the serial line,
                // whatever the device says: a network port calls them gone once they are in
                // its socket.
                drainCheckAt_ = now + line_.characterTime() * bytes_.size();
                state_ = State::Draining;
                return Outcome::Written;
            }
            if (now >= rtsOnAt_ + timing_.ctsTimeout) {
                dropRts(now);
                return Outcome::CtsMissing;
            }
            return Outcome::None;
        case State::Draining:
            if (now < drainCheckAt_)
                return Outcome::None;
            if (line_.outputPending()) {
                drainCheckAt_ = now + kDrainCheck;
                return Outcome::None;
            }
            drainedAt_ = now;
            state_ = State::Releasing;
            [[fallthrough]];
        case State::Releasing:
            if (now < drainedAt_ + timing_.releaseDelay)
                return Outcome::None;
            dropRts(now);
            state_ = State::Unkeying;
            [[fallthrough]];
        case State::Unkeying:
            // CTS still on may be old news of a line reported from afar (a network port):
            // the next transmission must not take it for a grant.
            if (line_.cts() && now < rtsOffAt_ + timing_.ctsTimeout) {
                unkeyCheckAt_ = now + kDrainCheck;
                return Outcome::None;
            }
            state_ = State::Idle;
            return Outcome::Released;
    }
    return Outcome::None;
}

void KeyedTransmitter::abort(TimePoint now) noexcept {
    const bool keyed =
        state_ == State::WaitingForCts || state_ == State::Draining || state_ == State::Releasing;
    state_ = State::Idle;
    if (!keyed)
        return;
    try {
        dropRts(now);
    } catch (...) {
        // The device is gone or refuses: its RTS is no longer ours to drive. The time keyed
        // still counts up to now.
        rtsOffAt_ = now;
        rtsOnMs_ += millisecondsBetween(rtsOnAt_, now);
    }
}

void KeyedTransmitter::dropRts(TimePoint now) {
    line_.setRts(false);
    rtsOffAt_ = now;
    rtsOnMs_ += millisecondsBetween(rtsOnAt_, now);
    state_ = State::Idle;
}

std::optional<TimePoint> KeyedTransmitter::deadline() const {
    switch (state_) {
        case State::Idle:
            return std::nullopt;
        case State::Listening:
            return carrierOn_ ? listeningSince_ + timing_.carrierTimeout
                              : carrierOffAt_ + timing_.carrierGap;
        case State::WaitingForCts:
            return rtsOnAt_ + timing_.ctsTimeout;
        case State::Draining:
            return drainCheckAt_;
        case State::Releasing:
            return drainedAt_ + timing_.releaseDelay;
        case State::Unkeying:
            return unkeyCheckAt_;
    }
    return std::nullopt;
}

}  // namespace eval
