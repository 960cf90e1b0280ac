// Values that describe a serial line: the settings enumerations, the line events and the
// bit values of the device interface (event, line-error and modem-status bits, device
// control block flags). The numeric values are those of the classic Windows serial API,
// so that every backend and every user of the component speaks the same words.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace comm {

// Enumerators carry the prefix Br because <termios.h> defines B110, B9600, ... as macros.
enum class Baudrate : std::uint8_t {
    User,
    Br110,
    Br300,
    Br600,
    Br1200,
    Br2400,
    Br4800,
    Br9600,
    Br14400,
    Br19200,
    Br38400,
    Br56000,
    Br57600,
    Br115200,
    Br128000,
    Br256000,
};

/// Bits per second of a table rate; 0 for Baudrate::User (the port's userBaudrate applies).
std::uint32_t baudrateValue(Baudrate rate);

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class DataBits : std::uint8_t { Four, Five, Six, Seven, Eight };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

enum class DtrControl : std::uint8_t { Disabled, Enabled, Handshake };
enum class RtsControl : std::uint8_t { Disabled, Enabled, Handshake, Toggle };

/// A small set of enumerators, stored as bits (bit n = enumerator with value n).
template <typename Enum>
class EnumSet {
  public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<Enum> items) {
        for (Enum item : items)
            bits_ |= bit(item);
    }
    constexpr bool contains(Enum item) const { return (bits_ & bit(item)) != 0; }
    constexpr EnumSet& insert(Enum item) {
        bits_ |= bit(item);
        return *this;
    }
    constexpr EnumSet& erase(Enum item) {
        bits_ &= ~bit(item);
        return *this;
    }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::uint32_t bits() const { return bits_; }
    constexpr bool operator==(const EnumSet&) const = default;

  private:
    static constexpr std::uint32_t bit(Enum item) {
        return std::uint32_t{1} << static_cast<unsigned>(item);
    }
    std::uint32_t bits_ = 0;
};

enum class CommOption : std::uint8_t { ErrorChar, NullStrip };
using CommOptions = EnumSet<CommOption>;

/// The line events a port can monitor, in their declaration order.
enum class LineEvent : std::uint8_t {
    Break,
    Cts,
    Dsr,
    Error,
    Ring,
    Rlsd,
    RxChar,
    TxEmpty,
    RxFlag,
    PErr,
    Rx80Full,
    Event1,
    Event2,
};
using LineEvents = EnumSet<LineEvent>;
inline constexpr int kLineEventCount = 13;

/// Device event bits, as a device's event wait reports them.
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;
inline constexpr std::uint32_t EV_RXFLAG = 0x0002;
inline constexpr std::uint32_t EV_TXEMPTY = 0x0004;
inline constexpr std::uint32_t EV_CTS = 0x0008;
inline constexpr std::uint32_t EV_DSR = 0x0010;
inline constexpr std::uint32_t EV_RLSD = 0x0020;
inline constexpr std::uint32_t EV_BREAK = 0x0040;
inline constexpr std::uint32_t EV_ERR = 0x0080;
inline constexpr std::uint32_t EV_RING = 0x0100;
inline constexpr std::uint32_t EV_PERR = 0x0200;
inline constexpr std::uint32_t EV_RX80FULL = 0x0400;
inline constexpr std::uint32_t EV_EVENT1 = 0x0800;
inline constexpr std::uint32_t EV_EVENT2 = 0x1000;

/// The device event bit that monitoring `event` asks for.
std::uint32_t eventBit(LineEvent event);

/// Line-error bits of a status query.
inline constexpr std::uint32_t CE_RXOVER = 0x0001;
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;
inline constexpr std::uint32_t CE_FRAME = 0x0008;
inline constexpr std::uint32_t CE_BREAK = 0x0010;

/// Modem-status bits.
inline constexpr std::uint32_t MS_CTS_ON = 0x0010;
inline constexpr std::uint32_t MS_DSR_ON = 0x0020;
inline constexpr std::uint32_t MS_RING_ON = 0x0040;
inline constexpr std::uint32_t MS_RLSD_ON = 0x0080;

/// Escape functions that drive the output lines.
enum class EscapeFunction : std::uint32_t { SetRts = 3, ClearRts = 4, SetDtr = 5, ClearDtr = 6 };

/// Flags of Dcb::flags.
inline constexpr std::uint32_t kDcbBinary = 0x0001;
inline constexpr std::uint32_t kDcbParity = 0x0002;
inline constexpr std::uint32_t kDcbOutxCtsFlow = 0x0004;
inline constexpr std::uint32_t kDcbOutxDsrFlow = 0x0008;
inline constexpr std::uint32_t kDcbDtrControlMask = 0x0030;
inline constexpr std::uint32_t kDcbDtrEnable = 0x0010;
inline constexpr std::uint32_t kDcbDtrHandshake = 0x0020;
inline constexpr std::uint32_t kDcbDsrSensitivity = 0x0040;
inline constexpr std::uint32_t kDcbTxContinueOnXoff = 0x0080;
inline constexpr std::uint32_t kDcbOutX = 0x0100;
inline constexpr std::uint32_t kDcbInX = 0x0200;
inline constexpr std::uint32_t kDcbErrorChar = 0x0400;
inline constexpr std::uint32_t kDcbNull = 0x0800;
inline constexpr std::uint32_t kDcbRtsControlMask = 0x3000;
inline constexpr std::uint32_t kDcbRtsEnable = 0x1000;
inline constexpr std::uint32_t kDcbRtsHandshake = 0x2000;
inline constexpr std::uint32_t kDcbRtsToggle = 0x3000;
inline constexpr std::uint32_t kDcbAbortOnError = 0x4000;

/// Values of Dcb::parity and Dcb::stopBits.
inline constexpr std::uint8_t kNoParity = 0, kOddParity = 1, kEvenParity = 2, kMarkParity = 3,
                              kSpaceParity = 4;
inline constexpr std::uint8_t kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2;

/// The complete line settings a port writes to its device (the device control block).
/// Every write carries the whole record, whichever setting changed.
struct Dcb {
    std::uint32_t baudRate = 0;
    std::uint32_t flags = 0;
    std::uint16_t xonLim = 0;
    std::uint16_t xoffLim = 0;
    std::uint8_t byteSize = 0;
    std::uint8_t parity = 0;
    std::uint8_t stopBits = 0;
    std::uint8_t xonChar = 0;
    std::uint8_t xoffChar = 0;
    std::uint8_t errorChar = 0;
    std::uint8_t eofChar = 0;
    std::uint8_t evtChar = 0;
    bool operator==(const Dcb&) const = default;
};

/// Read and write timeouts of a device. The port always sets readInterval to kMaxTimeout and
/// the rest to 0: every read returns at once with what the input queue holds.
inline constexpr std::uint32_t kMaxTimeout = 0xFFFFFFFF;
struct CommTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
    bool operator==(const CommTimeouts&) const = default;
};

/// Queue status of a device: hold flags and the byte counts of its input and output queues.
struct QueueStatus {
    std::uint32_t holdFlags = 0;
    std::uint32_t inQueue = 0;
    std::uint32_t outQueue = 0;
};

/// What a status query reports: the line-error bits (CE_...), cleared by the query, and the
/// queue status.
struct CommStatus {
    std::uint32_t errors = 0;
    QueueStatus comStat;
};

}  // namespace comm
