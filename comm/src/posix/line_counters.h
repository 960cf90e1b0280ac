// Turning what a tty driver reports into the component's bits: the driver's interrupt
// counters (TIOCGICOUNT) into line-error and event bits, its modem lines (TIOCMGET) into
// modem-status bits and line-change events.
#pragma once

#include <cstdint>

namespace comm::posix {

/// The driver's running counts. They only grow (and wrap), so a difference between two
/// readings tells what happened in between, even when a line went and came back.
struct LineCounters {
    std::uint32_t cts = 0;
    std::uint32_t dsr = 0;
    std::uint32_t rng = 0;
    std::uint32_t dcd = 0;
    std::uint32_t frame = 0;
    std::uint32_t overrun = 0;
    std::uint32_t parity = 0;
    std::uint32_t brk = 0;
    std::uint32_t bufOverrun = 0;
};

/// CE_ bits for the error counters that changed: frame CE_FRAME, overrun CE_OVERRUN, parity
/// CE_RXPARITY, break CE_BREAK, input buffer overflow CE_RXOVER.
std::uint32_t lineErrors(const LineCounters& before, const LineCounters& after);

/// EV_ bits for the counters that changed: EV_CTS, EV_DSR, EV_RING, EV_RLSD for the modem
/// lines, EV_BREAK for breaks, and EV_ERR for frame, overrun and parity errors and for an
/// input buffer overflow (bytes were lost, so the user hears about it).
std::uint32_t counterEvents(const LineCounters& before, const LineCounters& after);

/// MS_ bits from the TIOCM_ bits of TIOCMGET.
std::uint32_t modemStatusBits(int tiocm);

/// EV_CTS, EV_DSR, EV_RING, EV_RLSD for the MS_ bits that differ.
std::uint32_t modemChangeEvents(std::uint32_t before, std::uint32_t after);

}  // namespace comm::posix
