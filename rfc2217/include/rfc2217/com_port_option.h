// The COM-PORT-OPTION (Telnet option 44) commands that carry a serial port's settings, line
// and modem states over Telnet: their codes and values, a builder for either side and a parser.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace comm::rfc2217 {

/// Command codes as a client sends them; a server answers with the same code + kServerOffset.
enum class ComPortCommand : std::uint8_t {
    Signature = 0,
    SetBaudrate = 1,
    SetDatasize = 2,
    SetParity = 3,
    SetStopsize = 4,
    SetControl = 5,
    NotifyLinestate = 6,
    NotifyModemstate = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLinestateMask = 10,
    SetModemstateMask = 11,
    PurgeData = 12,
};
inline constexpr std::uint8_t kLastComPortCommand = 12;
inline constexpr std::uint8_t kServerOffset = 100;

enum class ComPortSender : std::uint8_t { Client, Server };

/// Value 0 of SET-DATASIZE, SET-PARITY, SET-STOPSIZE and SET-BAUDRATE asks for the current one.
inline constexpr std::uint8_t kRequestValue = 0;

/// SET-DATASIZE takes the number of data bits itself (5 to 8).
inline constexpr std::uint8_t kMinDatasize = 5;
inline constexpr std::uint8_t kMaxDatasize = 8;

enum class ComParity : std::uint8_t {
    Request = 0,
    None = 1,
    Odd = 2,
    Even = 3,
    Mark = 4,
    Space = 5
};

enum class ComStopsize : std::uint8_t { Request = 0, One = 1, Two = 2, OneAndHalf = 3 };

/// SET-CONTROL values; a reply carries the resulting state in the same words.
enum class ComControl : std::uint8_t {
    RequestOutboundFlow = 0,
    OutboundFlowNone = 1,
    OutboundFlowXonXoff = 2,
    OutboundFlowHardware = 3,
    RequestBreak = 4,
    BreakOn = 5,
    BreakOff = 6,
    RequestDtr = 7,
    DtrOn = 8,
    DtrOff = 9,
    RequestRts = 10,
    RtsOn = 11,
    RtsOff = 12,
    RequestInboundFlow = 13,
    InboundFlowNone = 14,
    InboundFlowXonXoff = 15,
    InboundFlowHardware = 16,
    OutboundFlowDcd = 17,
    InboundFlowDtr = 18,
    OutboundFlowDsr = 19,
};
inline constexpr std::uint8_t kLastComControl = 19;

/// PURGE-DATA values.
enum class ComPurge : std::uint8_t { Receive = 1, Transmit = 2, Both = 3 };

/// NOTIFY-LINESTATE and SET-LINESTATE-MASK bits.
namespace linestate {
inline constexpr std::uint8_t kDataReady = 0x01;
inline constexpr std::uint8_t kOverrun = 0x02;
inline constexpr std::uint8_t kParityError = 0x04;
inline constexpr std::uint8_t kFramingError = 0x08;
inline constexpr std::uint8_t kBreak = 0x10;
inline constexpr std::uint8_t kTransmitHoldingEmpty = 0x20;
inline constexpr std::uint8_t kTransmitShiftEmpty = 0x40;
inline constexpr std::uint8_t kTimeout = 0x80;
/// The bits that report a receive error.
inline constexpr std::uint8_t kErrors = kOverrun | kParityError | kFramingError | kBreak;
}  // namespace linestate

/// NOTIFY-MODEMSTATE and SET-MODEMSTATE-MASK bits: levels in the high nibble, changes in the low.
namespace modemstate {
inline constexpr std::uint8_t kCtsChanged = 0x01;
inline constexpr std::uint8_t kDsrChanged = 0x02;
inline constexpr std::uint8_t kRingEnded = 0x04;
inline constexpr std::uint8_t kDcdChanged = 0x08;
inline constexpr std::uint8_t kCts = 0x10;
inline constexpr std::uint8_t kDsr = 0x20;
inline constexpr std::uint8_t kRing = 0x40;
inline constexpr std::uint8_t kDcd = 0x80;
inline constexpr std::uint8_t kLevels = 0xF0;
}  // namespace modemstate

/// One decoded COM-PORT-OPTION subnegotiation. `value` points into the decoder's payload and
/// is only valid as long as that is.
struct ComPortMessage {
    ComPortCommand command;
    ComPortSender sender;
    std::span<const std::uint8_t> value;

    /// The baud rate of a SET-BAUDRATE: exactly 4 bytes, big-endian.
    std::optional<std::uint32_t> baudrate() const;
    /// The value of a command that carries exactly one byte.
    std::optional<std::uint8_t> byteValue() const;
};

/// Reads the payload of an option-44 subnegotiation (the bytes after the option byte). Gives
/// nothing for an empty payload or a code that is neither a client nor a server command.
std::optional<ComPortMessage> parseComPort(std::span<const std::uint8_t> payload);

/// Appends IAC SB 44 code value IAC SE, code taken for `sender`, with IAC doubling.
void appendComPort(std::vector<std::uint8_t>& out, ComPortSender sender, ComPortCommand command,
                   std::span<const std::uint8_t> value);
/// A command with a one-byte value.
void appendComPort(std::vector<std::uint8_t>& out, ComPortSender sender, ComPortCommand command,
                   std::uint8_t value);
/// SET-BAUDRATE with the rate as 4 bytes, big-endian.
void appendComPortBaudrate(std::vector<std::uint8_t>& out, ComPortSender sender,
                           std::uint32_t baudrate);

}  // namespace comm::rfc2217
