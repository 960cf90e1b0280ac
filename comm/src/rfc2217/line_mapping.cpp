/*
 * Converts serial-line records to COM-PORT-OPTION values and back, keeping no state between calls.
 * Settings travel one way: a Dcb is checked field by field into a RemoteLineSettings, and the
 * first field that cannot be expressed ends the conversion with EINVAL. Modem and line status go
 * both ways, bit by bit, and bits without a counterpart are dropped. Event bits are derived from
 * the incoming reports, for modem lines also from the status held before.
 */
#include "rfc2217/line_mapping.h"

#include <cerrno>

namespace comm::rfc2217 {

namespace {

// Must run after modemLines(), which sets the rtsUnderHandshake flag read here.
int outboundFlow(const Dcb& dcb, RemoteLineSettings& settings) {
    // CTS flow and RTS handshake count as one choice, since either selects hardware flow. Both
    // together give a sum of 1 and pass, while RTS handshake with XON/XOFF output gives 2 and is
    // refused.
    const bool hardware = (dcb.flags & kDcbOutxCtsFlow) != 0 || settings.rtsUnderHandshake;
    const bool xonXoff = (dcb.flags & kDcbOutX) != 0;
    const bool dsr = (dcb.flags & kDcbOutxDsrFlow) != 0;
    if (hardware + xonXoff + dsr > 1)
        return EINVAL;
    settings.outboundFlow = hardware  ? ComControl::OutboundFlowHardware
                            : xonXoff ? ComControl::OutboundFlowXonXoff
                            : dsr     ? ComControl::OutboundFlowDsr
                                      : ComControl::OutboundFlowNone;
    return 0;
}

int modemLines(const Dcb& dcb, RemoteLineSettings& settings) {
    switch (dcb.flags & kDcbDtrControlMask) {
        case 0:
            settings.dtr = ComControl::DtrOff;
            break;
        case kDcbDtrEnable:
            settings.dtr = ComControl::DtrOn;
            break;
        default:
            return EINVAL;
    }
    switch (dcb.flags & kDcbRtsControlMask) {
        case 0:
            settings.rts = ComControl::RtsOff;
            break;
        case kDcbRtsEnable:
            settings.rts = ComControl::RtsOn;
            break;
        case kDcbRtsHandshake:
            // settings.rts keeps its default RtsOff here, so a caller has to check this flag
            // before sending it.
            settings.rtsUnderHandshake = true;
            break;
        default:
            return EINVAL;
    }
    return 0;
}

}  // namespace

int remoteLineSettings(const Dcb& dcb, RemoteLineSettings& settings) {
    // Clears leftovers from an earlier use: modemLines() only ever sets rtsUnderHandshake to true.
    // After an EINVAL the record is partly filled and not fit to send.
    settings = RemoteLineSettings{};
    if (dcb.baudRate == 0)
        return EINVAL;
    settings.baudrate = dcb.baudRate;
    if (dcb.byteSize < kMinDatasize || dcb.byteSize > kMaxDatasize)
        return EINVAL;
    settings.datasize = dcb.byteSize;
    if (dcb.parity > kSpaceParity)
        return EINVAL;
    // The protocol keeps 0 for asking the current parity, so the values sit one higher: Dcb parity
    // 0 becomes 1.
    settings.parity = static_cast<ComParity>(dcb.parity + 1);
    switch (dcb.stopBits) {
        case kOneStopBit:
            settings.stopsize = ComStopsize::One;
            break;
        case kOne5StopBits:
            settings.stopsize = ComStopsize::OneAndHalf;
            break;
        case kTwoStopBits:
            settings.stopsize = ComStopsize::Two;
            break;
        default:
            return EINVAL;
    }
    if (int error = modemLines(dcb, settings))
        return error;
    settings.inboundFlow =
        (dcb.flags & kDcbInX) != 0 ? ComControl::InboundFlowXonXoff : ComControl::InboundFlowNone;
    return outboundFlow(dcb, settings);
}

std::uint32_t modemStatusBits(std::uint8_t modemstate) {
    std::uint32_t bits = 0;
    if (modemstate & modemstate::kCts)
        bits |= MS_CTS_ON;
    if (modemstate & modemstate::kDsr)
        bits |= MS_DSR_ON;
    if (modemstate & modemstate::kRing)
        bits |= MS_RING_ON;
    if (modemstate & modemstate::kDcd)
        bits |= MS_RLSD_ON;
    return bits;
}

// Sets levels only; the change flags stay zero, so a caller that reports changes has to add them.
std::uint8_t modemstateLevels(std::uint32_t modemStatus) {
    std::uint8_t levels = 0;
    if (modemStatus & MS_CTS_ON)
        levels |= modemstate::kCts;
    if (modemStatus & MS_DSR_ON)
        levels |= modemstate::kDsr;
    if (modemStatus & MS_RING_ON)
        levels |= modemstate::kRing;
    if (modemStatus & MS_RLSD_ON)
        levels |= modemstate::kDcd;
    return levels;
}

// Needs the status from before this report. Were the new one stored first, the XOR would be zero
// and only change flags would count. With CTS on before and a report of CTS and DSR on without
// flags, only EV_DSR results.
std::uint32_t modemEvents(std::uint32_t previousStatus, std::uint8_t modemstate) {
    // A pulse shorter than the server's reporting shows only as a change flag, so the flags
    // count as well as the levels.
    const std::uint32_t changed = previousStatus ^ modemStatusBits(modemstate);
    std::uint32_t events = 0;
    if ((changed & MS_CTS_ON) || (modemstate & modemstate::kCtsChanged))
        events |= EV_CTS;
    if ((changed & MS_DSR_ON) || (modemstate & modemstate::kDsrChanged))
        events |= EV_DSR;
    if ((changed & MS_RING_ON) || (modemstate & modemstate::kRingEnded))
        events |= EV_RING;
    if ((changed & MS_RLSD_ON) || (modemstate & modemstate::kDcdChanged))
        events |= EV_RLSD;
    return events;
}

std::uint32_t lineErrorBits(std::uint8_t linestate) {
    std::uint32_t bits = 0;
    if (linestate & linestate::kOverrun)
        bits |= CE_OVERRUN;
    if (linestate & linestate::kParityError)
        bits |= CE_RXPARITY;
    if (linestate & linestate::kFramingError)
        bits |= CE_FRAME;
    if (linestate & linestate::kBreak)
        bits |= CE_BREAK;
    return bits;
}

std::uint8_t linestateErrors(std::uint32_t errors) {
    std::uint8_t linestate = 0;
    if (errors & CE_OVERRUN)
        linestate |= linestate::kOverrun;
    if (errors & CE_RXPARITY)
        linestate |= linestate::kParityError;
    if (errors & CE_FRAME)
        linestate |= linestate::kFramingError;
    if (errors & CE_BREAK)
        linestate |= linestate::kBreak;
    return linestate;
}

// Looks at this report alone, so an error that repeats raises its event again.
std::uint32_t lineEvents(std::uint8_t linestate) {
    std::uint32_t events = 0;
    if (linestate & linestate::kErrors)
        events |= EV_ERR;
    if (linestate & linestate::kBreak)
        events |= EV_BREAK;
    return events;
}

}  // namespace comm::rfc2217
