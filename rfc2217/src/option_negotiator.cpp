/*
 * Tracks, for both sides of every Telnet option, whether it is on, off or waiting for the peer.
 * Our own wishes enter through request and the peer's commands through receive, which picks the
 * side and hands over to onEnable or onDisable. These change the state at once and return at most
 * one command, which the caller has to send for the two ends to stay in step.
 */
#include "rfc2217/option_negotiator.h"

#include "rfc2217/telnet_codec.h"

namespace comm::rfc2217 {

namespace {

Negotiation say(OptionNegotiator::Side side, std::uint8_t option, bool enable) {
    using telnet::kDo, telnet::kDont, telnet::kWill, telnet::kWont;
    if (side == OptionNegotiator::Side::Local)
        return {enable ? kWill : kWont, option};
    return {enable ? kDo : kDont, option};
}

}  // namespace

// Consulted only when the peer asks for an option that is off; an option already on stays on, and
// our own requests do not need it.
void OptionNegotiator::setAccepted(Side side, std::uint8_t option, bool accepted) {
    at(side, option).accepted = accepted;
}

std::optional<Negotiation> OptionNegotiator::request(Side side, std::uint8_t option, bool enable) {
    OptionState& s = at(side, option);
    const State settled = enable ? State::Yes : State::No;
    const State opposite = enable ? State::WantNo : State::WantYes;
    const State heading = enable ? State::WantYes : State::WantNo;
    if (s.state == settled)
        return std::nullopt;
    // Only one request is under way at a time. Enable followed at once by disable sends DO, then
    // nothing; the peer's WILL moves WantYes to WantNo and releases the DONT, and its WONT ends in
    // No.
    if (s.state == opposite) {
        // Ask again once the peer has answered the request still under way.
        s.queuedOpposite = true;
        return std::nullopt;
    }
    // Returning to the original wish just cancels the queued reversal; the command already sent
    // covers it.
    if (s.state == heading) {
        s.queuedOpposite = false;
        return std::nullopt;
    }
    s.state = heading;
    return say(side, option, enable);
}

std::optional<Negotiation> OptionNegotiator::receive(std::uint8_t verb, std::uint8_t option) {
    using telnet::kDo, telnet::kDont, telnet::kWill, telnet::kWont;
    // WILL and WONT speak of the peer's own side, DO and DONT of ours.
    switch (verb) {
        case kWill:
            return onEnable(remote_[option], Side::Remote, option);
        case kWont:
            return onDisable(remote_[option], Side::Remote, option);
        case kDo:
            return onEnable(local_[option], Side::Local, option);
        case kDont:
            return onDisable(local_[option], Side::Local, option);
        default:
            return std::nullopt;
    }
}

std::optional<Negotiation> OptionNegotiator::onEnable(OptionState& s, Side side,
                                                      std::uint8_t option) {
    switch (s.state) {
        case State::No:
            if (s.accepted)
                s.state = State::Yes;
            // A refusal leaves the state at No, so a repeated request is refused again.
            return say(side, option, s.accepted);
        case State::Yes:
            return std::nullopt;
        case State::WantNo:
            // The peer answered our refusal with an enable: take its word as it stands.
            s.state = s.queuedOpposite ? State::Yes : State::No;
            s.queuedOpposite = false;
            return std::nullopt;
        // This is the answer to our own request, so it needs no reply unless a disable was queued
        // meanwhile.
        case State::WantYes:
            if (!s.queuedOpposite) {
                s.state = State::Yes;
                return std::nullopt;
            }
            s.state = State::WantNo;
            s.queuedOpposite = false;
            return say(side, option, false);
    }
    return std::nullopt;
}

std::optional<Negotiation> OptionNegotiator::onDisable(OptionState& s, Side side,
                                                       std::uint8_t option) {
    switch (s.state) {
        case State::No:
            return std::nullopt;
        // A disable cannot be refused: it is confirmed whatever `accepted` says.
        case State::Yes:
            s.state = State::No;
            return say(side, option, false);
        case State::WantNo:
            if (!s.queuedOpposite) {
                s.state = State::No;
                return std::nullopt;
            }
            s.state = State::WantYes;
            s.queuedOpposite = false;
            return say(side, option, true);
        // The peer declined. A queued disable is thereby fulfilled too, so it is cleared without
        // sending anything.
        case State::WantYes:
            s.state = State::No;
            s.queuedOpposite = false;
            return std::nullopt;
    }
    return std::nullopt;
}

bool OptionNegotiator::isEnabled(Side side, std::uint8_t option) const {
    return at(side, option).state == State::Yes;
}

// While this is true isEnabled is false, also for an option that is being switched off.
bool OptionNegotiator::isPending(Side side, std::uint8_t option) const {
    const State state = at(side, option).state;
    return state == State::WantYes || state == State::WantNo;
}

OptionNegotiator::OptionState& OptionNegotiator::at(Side side, std::uint8_t option) {
    return side == Side::Local ? local_[option] : remote_[option];
}

const OptionNegotiator::OptionState& OptionNegotiator::at(Side side, std::uint8_t option) const {
    return side == Side::Local ? local_[option] : remote_[option];
}

}  // namespace comm::rfc2217
