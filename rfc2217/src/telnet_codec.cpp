/*
 * Decodes a Telnet stream one state at a time and encodes the opposite direction. feed passes
 * plain runs straight to the handler and sends the bytes after an IAC through onIacByte or
 * onSubnegotiationIacByte; subnegotiations gather in sb_ until IAC SE. State lives in members, so
 * a sequence may continue in the next call. The append functions add to the caller's buffer and
 * keep no state.
 */
#include "rfc2217/telnet_codec.h"

#include <algorithm>

namespace comm::rfc2217 {

using namespace telnet;

void TelnetDecoder::feed(std::span<const std::uint8_t> bytes, TelnetHandler& handler) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
            case State::Data: {
                // Hand over the whole run up to the next IAC at once, straight from the input.
                const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(i);
                const auto iac = std::find(begin, bytes.end(), kIac);
                if (iac != begin)
                    handler.onData(std::span<const std::uint8_t>(begin, iac));
                i = static_cast<std::size_t>(iac - bytes.begin());
                if (iac != bytes.end()) {
                    state_ = State::Iac;
                    ++i;
                }
                // `i` already points past the run and its IAC, so the increment below must be
                // skipped. For 41 FF FF 42 the handler gets 41, FF and 42 in three calls.
                continue;
            }
            case State::Iac:
                onIacByte(byte, handler);
                break;
            case State::Negotiation:
                state_ = State::Data;
                handler.onNegotiation(verb_, byte);
                break;
            case State::Subnegotiation:
                if (byte == kIac)
                    state_ = State::SubnegotiationIac;
                else
                    keepSubnegotiationByte(byte);
                break;
            case State::SubnegotiationIac:
                onSubnegotiationIacByte(byte, handler);
                break;
        }
        ++i;
    }
}

// verb_ and the bytes in sb_ may stay, as both are written again before they are read.
void TelnetDecoder::reset() {
    state_ = State::Data;
    sbLength_ = 0;
    sbOverflow_ = false;
}

void TelnetDecoder::onIacByte(std::uint8_t byte, TelnetHandler& handler) {
    // Data is the default outcome; only a verb or SB, which need more bytes, replace it.
    state_ = State::Data;
    if (byte == kIac) {
        static constexpr std::uint8_t kDataFf = kIac;
        handler.onData(std::span<const std::uint8_t>(&kDataFf, 1));
    } else if (isNegotiationVerb(byte)) {
        verb_ = byte;
        state_ = State::Negotiation;
    } else if (byte == kSb) {
        sbLength_ = 0;
        sbOverflow_ = false;
        state_ = State::Subnegotiation;
    } else {
        handler.onCommand(byte);
    }
}

void TelnetDecoder::onSubnegotiationIacByte(std::uint8_t byte, TelnetHandler& handler) {
    if (byte == kIac) {
        keepSubnegotiationByte(kIac);
        state_ = State::Subnegotiation;
    } else if (byte == kSe) {
        state_ = State::Data;
        finishSubnegotiation(handler);
    } else {
        // The peer left the subnegotiation open; drop it and take this IAC as a new command,
        // so that a lost IAC SE costs one subnegotiation and not the rest of the stream.
        handler.onFault(TelnetFault::UnterminatedSubnegotiation);
        // FF FA 2C 01 FF FB 00 thus gives the fault and then WILL for option 0. The bytes gathered
        // so far are discarded when the next SB resets the length.
        onIacByte(byte, handler);
    }
}

// The option byte takes the first place, leaving room for 255 payload bytes. One more sets the
// flag, so that an oversized message is dropped whole and never delivered cut short.
void TelnetDecoder::keepSubnegotiationByte(std::uint8_t byte) {
    if (sbLength_ < sb_.size())
        sb_[sbLength_++] = byte;
    else
        sbOverflow_ = true;
}

void TelnetDecoder::finishSubnegotiation(TelnetHandler& handler) {
    if (sbOverflow_) {
        handler.onFault(TelnetFault::SubnegotiationTooLong);
    } else if (sbLength_ == 0) {
        handler.onFault(TelnetFault::EmptySubnegotiation);
    } else {
        // The length is at least 1 here, so the subtraction cannot wrap; an option byte alone
        // gives an empty payload.
        handler.onSubnegotiation(sb_[0],
                                 std::span<const std::uint8_t>(sb_.data() + 1, sbLength_ - 1));
    }
    sbLength_ = 0;
    sbOverflow_ = false;
}

void appendTelnetData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
    for (std::uint8_t byte : data) {
        out.push_back(byte);
        if (byte == kIac)
            out.push_back(kIac);
    }
}

// `command` must not be IAC, SB or a negotiation verb: the decoder would read a data byte or wait
// for more.
void appendTelnetCommand(std::vector<std::uint8_t>& out, std::uint8_t command) {
    out.push_back(kIac);
    out.push_back(command);
}

void appendTelnetNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb,
                             std::uint8_t option) {
    out.push_back(kIac);
    out.push_back(verb);
    // Not doubled even for 255, matching the decoder, which takes the byte after a verb as it is.
    out.push_back(option);
}

void appendTelnetSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                                std::span<const std::uint8_t> payload) {
    out.push_back(kIac);
    out.push_back(kSb);
    const std::uint8_t optionBytes[] = {option};
    // The option is escaped like the payload because the decoder undoes doubling for both. Option
    // 44 with payload 01 FF becomes FF FA 2C 01 FF FF FF F0.
    appendTelnetData(out, optionBytes);
    appendTelnetData(out, payload);
    out.push_back(kIac);
    out.push_back(kSe);
}

}  // namespace comm::rfc2217
