// A device on the far end of a simulated serial port, as the port's RFC 2217 session drives it:
// a radio modem, or a loopback plug. The session passes on the client's line settings, RTS, DTR
// and data, and the device answers with its status lines and received characters.
#pragma once

#include <cstdint>
#include <span>

#include "sim/line_format.h"

namespace sim {

/// Levels of the modem's status lines towards the PC.
struct ModemLines {
    bool cts = false;  // the PC may send
    bool dsr = false;  // the modem is ready: on while a PC is attached
    bool ri = false;   // never rings
    bool dcd = false;  // the other modem's carrier is on the air

    bool operator==(const ModemLines&) const = default;
};

/// The PC attached to a modem's serial side, as the modem drives it.
class SerialPeer {
  public:
    virtual ~SerialPeer() = default;
    /// A status line changed; `lines` holds all levels now.
    virtual void onModemLines(const ModemLines& lines) = 0;
    /// Characters as the PC's UART receives them.
    virtual void onCharacters(std::span<const ReceivedChar> characters) = 0;
    /// The modem has taken every character the PC sent: the PC's UART is idle.
    virtual void onSerialInputIdle() {}
};

class SerialDevice {
  public:
    virtual ~SerialDevice() = default;

    /// The letter of its port, in the log and in messages.
    virtual char name() const = 0;
    virtual const ModemLines& lines() const = 0;
    virtual bool rts() const = 0;
    virtual const LineFormat& pcLineFormat() const = 0;

    /// A PC attaches with RTS and DTR off and its UART at the device's format.
    virtual void attach(SerialPeer& peer) = 0;
    virtual void detach() = 0;
    virtual void setRts(bool on) = 0;
    /// DTR from the PC; a device that does not use it ignores it.
    virtual void setDtr(bool /*on*/) {}
    /// The line format of the PC's UART.
    virtual void setPcLineFormat(const LineFormat& format) = 0;
    /// Bytes the PC's UART sends back to back, after those still on the line.
    virtual void receiveFromPc(std::span<const std::uint8_t> bytes) = 0;
    /// Every byte the PC sent has been taken (the PC's UART is idle).
    virtual bool serialInputIdle() const = 0;
    /// Bytes for the PC that its port could not pass on (its client did not take them).
    virtual void lostToOverrun(std::span<const std::uint8_t> bytes) = 0;
    /// Bytes for the PC that its port held (the client had suspended the flow) and dropped:
    /// `purged` at the client's PURGE-DATA, otherwise because the client left.
    virtual void droppedAtPort(std::span<const std::uint8_t> bytes, bool purged) = 0;
};

}  // namespace sim
