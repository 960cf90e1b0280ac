// Translation between the component's words for a serial line (Dcb, MS_ and CE_ bits) and the
// values that COM-PORT-OPTION carries.
#pragma once

#include <cstdint>

#include "comm/line_types.h"
#include "rfc2217/com_port_option.h"

namespace comm::rfc2217 {

/// The complete line state that one Dcb asks of a remote port, in COM-PORT-OPTION values.
struct RemoteLineSettings {
    std::uint32_t baudrate = 0;
    std::uint8_t datasize = 0;
    ComParity parity = ComParity::None;
    ComStopsize stopsize = ComStopsize::One;
    ComControl inboundFlow = ComControl::InboundFlowNone;
    ComControl outboundFlow = ComControl::OutboundFlowNone;
    ComControl dtr = ComControl::DtrOff;
    /// RtsOn or RtsOff, or nothing to send while RTS is under hardware handshake.
    ComControl rts = ComControl::RtsOff;
    bool rtsUnderHandshake = false;
};

/// Fills `settings` from `dcb`; EINVAL for what the protocol cannot express (baud rate 0, data
/// size outside 5-8, unknown parity or stop bits, DTR handshake, RTS toggle, more than one
/// outbound flow control at once).
int remoteLineSettings(const Dcb& dcb, RemoteLineSettings& settings);

/// MS_ bits of the levels in a NOTIFY-MODEMSTATE value, and the other way round.
std::uint32_t modemStatusBits(std::uint8_t modemstate);
std::uint8_t modemstateLevels(std::uint32_t modemStatus);

/// EV_ bits for a modem-state report: the lines whose level differs from `previousStatus` or
/// whose change flag the report carries.
std::uint32_t modemEvents(std::uint32_t previousStatus, std::uint8_t modemstate);

/// CE_ bits of the error bits in a NOTIFY-LINESTATE value, and the other way round.
std::uint32_t lineErrorBits(std::uint8_t linestate);
std::uint8_t linestateErrors(std::uint32_t errors);

/// EV_ bits for a line-state report: EV_ERR for any error, EV_BREAK for a break as well.
std::uint32_t lineEvents(std::uint8_t linestate);

}  // namespace comm::rfc2217
