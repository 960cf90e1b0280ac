// The Telnet byte stream that a network serial port runs on: a decoder that splits received
// bytes into data, commands and subnegotiations, and encoders for the other direction. Pure
// state machines without sockets or threads, shared by the RFC 2217 client backend and the
// simulator's server.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace comm::rfc2217 {

namespace telnet {
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kGa = 249;
inline constexpr std::uint8_t kAyt = 246;
inline constexpr std::uint8_t kBrk = 243;
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionEcho = 1;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;

/// True for WILL, WONT, DO and DONT.
constexpr bool isNegotiationVerb(std::uint8_t byte) {
    return byte >= kWill && byte <= kDont;
}
}  // namespace telnet

/// What the decoder found wrong in the stream. Each case is dropped and decoding goes on.
enum class TelnetFault : std::uint8_t {
    /// IAC followed by something other than IAC or SE inside a subnegotiation: the
    /// subnegotiation is dropped and the IAC sequence is decoded as an ordinary command.
    UnterminatedSubnegotiation,
    /// A subnegotiation longer than TelnetDecoder::kMaxSubnegotiation: dropped up to its IAC SE.
    SubnegotiationTooLong,
    /// IAC SB IAC SE: a subnegotiation without an option byte.
    EmptySubnegotiation,
};

/// Receives what the decoder finds, in stream order.
class TelnetHandler {
  public:
    virtual ~TelnetHandler() = default;
    /// Data bytes with IAC doubling undone. A run may be cut anywhere; the span is only valid
    /// during the call.
    virtual void onData(std::span<const std::uint8_t> bytes) = 0;
    /// IAC WILL/WONT/DO/DONT option.
    virtual void onNegotiation(std::uint8_t verb, std::uint8_t option) = 0;
    /// IAC SB option payload IAC SE, with IAC doubling in the payload undone. The span is only
    /// valid during the call.
    virtual void onSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) = 0;
    /// Any other two-byte command (NOP, BRK, AYT, GA, ...). Ignored unless overridden.
    virtual void onCommand(std::uint8_t /*command*/) {}
    /// Malformed input that was dropped. Ignored unless overridden.
    virtual void onFault(TelnetFault /*fault*/) {}
};

/// Splits a received Telnet stream. Chunks may be cut anywhere, also inside IAC sequences and
/// subnegotiations; the decoder keeps what it needs between calls in fixed storage.
class TelnetDecoder {
  public:
    /// Longest subnegotiation kept (option byte and un-doubled payload); longer ones are dropped.
    static constexpr std::size_t kMaxSubnegotiation = 256;

    void feed(std::span<const std::uint8_t> bytes, TelnetHandler& handler);
    /// Forgets any partly received sequence.
    void reset();

  private:
    enum class State : std::uint8_t {
        Data,
        Iac,
        Negotiation,
        Subnegotiation,
        SubnegotiationIac,
    };

    void onIacByte(std::uint8_t byte, TelnetHandler& handler);
    void onSubnegotiationIacByte(std::uint8_t byte, TelnetHandler& handler);
    void keepSubnegotiationByte(std::uint8_t byte);
    void finishSubnegotiation(TelnetHandler& handler);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::size_t sbLength_ = 0;
    bool sbOverflow_ = false;
    std::array<std::uint8_t, kMaxSubnegotiation> sb_{};
};

/// Appends data bytes with every 0xFF doubled.
void appendTelnetData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data);
/// Appends IAC command (two bytes), for commands without an option such as NOP.
void appendTelnetCommand(std::vector<std::uint8_t>& out, std::uint8_t command);
/// Appends IAC verb option, verb being WILL, WONT, DO or DONT.
void appendTelnetNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb,
                             std::uint8_t option);
/// Appends IAC SB option payload IAC SE with every 0xFF in the payload doubled.
void appendTelnetSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                                std::span<const std::uint8_t> payload);

}  // namespace comm::rfc2217
