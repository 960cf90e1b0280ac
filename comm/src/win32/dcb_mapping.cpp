/*
 * Translates line settings, timeouts and status between the component's own records and the Win32
 * structures: both ways for the settings, one way for the rest. The two settings functions take
 * the packed flags word apart and rebuild it from the same bit constants and shifts, so a flag
 * added to one needs its counterpart in the other. Nothing here keeps state, checks a value's
 * range or reports an error.
 */
#include "dcb_mapping.h"

namespace comm::win32 {

namespace {

// Reduces the masked flag to 0 or 1 because the target fields are one bit wide: storing 0x4000
// itself in fAbortOnError would keep only its lowest bit, 0.
constexpr DWORD bitOf(std::uint32_t flags, std::uint32_t bit) {
    return (flags & bit) != 0 ? 1 : 0;
}

constexpr std::uint32_t flagIf(DWORD field, std::uint32_t bit) {
    return field != 0 ? bit : 0;
}

// Two-bit fields: DTR control sits at bits 4-5, RTS control at bits 12-13.
constexpr unsigned kDtrControlShift = 4;
constexpr unsigned kRtsControlShift = 12;

}  // namespace

void toWindowsDcb(const Dcb& dcb, DCB& out) {
    const std::uint32_t f = dcb.flags;
    out.DCBlength = sizeof(DCB);
    out.BaudRate = dcb.baudRate;
    out.fBinary = bitOf(f, kDcbBinary);
    out.fParity = bitOf(f, kDcbParity);
    out.fOutxCtsFlow = bitOf(f, kDcbOutxCtsFlow);
    out.fOutxDsrFlow = bitOf(f, kDcbOutxDsrFlow);
    // A two-bit value, not a yes/no flag, so it is shifted down whole: flags 0x1011 give 1 here
    // from bit 4, and 1 in fRtsControl from bit 12.
    out.fDtrControl = (f & kDcbDtrControlMask) >> kDtrControlShift;
    out.fDsrSensitivity = bitOf(f, kDcbDsrSensitivity);
    out.fTXContinueOnXoff = bitOf(f, kDcbTxContinueOnXoff);
    out.fOutX = bitOf(f, kDcbOutX);
    out.fInX = bitOf(f, kDcbInX);
    out.fErrorChar = bitOf(f, kDcbErrorChar);
    out.fNull = bitOf(f, kDcbNull);
    out.fRtsControl = (f & kDcbRtsControlMask) >> kRtsControlShift;
    out.fAbortOnError = bitOf(f, kDcbAbortOnError);
    out.XonLim = dcb.xonLim;
    out.XoffLim = dcb.xoffLim;
    out.ByteSize = dcb.byteSize;
    out.Parity = dcb.parity;
    out.StopBits = dcb.stopBits;
    out.XonChar = static_cast<char>(dcb.xonChar);
    out.XoffChar = static_cast<char>(dcb.xoffChar);
    out.ErrorChar = static_cast<char>(dcb.errorChar);
    out.EofChar = static_cast<char>(dcb.eofChar);
    out.EvtChar = static_cast<char>(dcb.evtChar);
}

Dcb fromWindowsDcb(const DCB& dcb) {
    Dcb out;
    out.baudRate = dcb.BaudRate;
    // The two control fields need no mask before the shift: they are two bits wide in the DCB, so
    // they hold at most 3 and cannot spill into neighbouring flags.
    out.flags = flagIf(dcb.fBinary, kDcbBinary) | flagIf(dcb.fParity, kDcbParity) |
                flagIf(dcb.fOutxCtsFlow, kDcbOutxCtsFlow) |
                flagIf(dcb.fOutxDsrFlow, kDcbOutxDsrFlow) |
                (static_cast<std::uint32_t>(dcb.fDtrControl) << kDtrControlShift) |
                flagIf(dcb.fDsrSensitivity, kDcbDsrSensitivity) |
                flagIf(dcb.fTXContinueOnXoff, kDcbTxContinueOnXoff) | flagIf(dcb.fOutX, kDcbOutX) |
                flagIf(dcb.fInX, kDcbInX) | flagIf(dcb.fErrorChar, kDcbErrorChar) |
                flagIf(dcb.fNull, kDcbNull) |
                (static_cast<std::uint32_t>(dcb.fRtsControl) << kRtsControlShift) |
                flagIf(dcb.fAbortOnError, kDcbAbortOnError);
    out.xonLim = dcb.XonLim;
    out.xoffLim = dcb.XoffLim;
    out.byteSize = dcb.ByteSize;
    out.parity = dcb.Parity;
    out.stopBits = dcb.StopBits;
    // Where char is signed, a character of 0xFF is held as -1; the cast brings it back as 255.
    out.xonChar = static_cast<std::uint8_t>(dcb.XonChar);
    out.xoffChar = static_cast<std::uint8_t>(dcb.XoffChar);
    out.errorChar = static_cast<std::uint8_t>(dcb.ErrorChar);
    out.eofChar = static_cast<std::uint8_t>(dcb.EofChar);
    out.evtChar = static_cast<std::uint8_t>(dcb.EvtChar);
    return out;
}

COMMTIMEOUTS toWindowsTimeouts(const CommTimeouts& timeouts) {
    COMMTIMEOUTS out{};
    // The numbers pass through unscaled, so they are milliseconds with the special meanings
    // Windows gives them.
    out.ReadIntervalTimeout = timeouts.readInterval;
    out.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    out.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    out.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    out.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    return out;
}

std::uint32_t holdFlags(const COMSTAT& stat) {
    // A transmitter held by both CTS and a received XOFF gives 0x01 | 0x08 = 0x09; COMSTAT's queue
    // byte counts are not part of the result.
    return flagIf(stat.fCtsHold, 0x01) | flagIf(stat.fDsrHold, 0x02) |
           flagIf(stat.fRlsdHold, 0x04) | flagIf(stat.fXoffHold, 0x08) |
           flagIf(stat.fXoffSent, 0x10) | flagIf(stat.fEof, 0x20) | flagIf(stat.fTxim, 0x40);
}

}  // namespace comm::win32
