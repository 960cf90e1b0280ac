/*
 * Compares two readings of a port's counters or modem lines and reports the differences as bits.
 * It keeps no state: the caller holds the earlier reading and passes both. counterEvents
 * classifies errors through lineErrors, so the two agree on what counts as an error.
 */
#include "line_counters.h"

#include <sys/ioctl.h>

#include "comm/line_types.h"

namespace comm::posix {

namespace {

std::uint32_t bitIf(bool condition, std::uint32_t bit) {
    return condition ? bit : 0;
}

}  // namespace

// Tests for inequality, not growth, so a counter that wraps from 0xFFFFFFFF to 0 still reports.
// Three breaks between readings give one CE_BREAK.
std::uint32_t lineErrors(const LineCounters& before, const LineCounters& after) {
    return bitIf(after.frame != before.frame, CE_FRAME) |
           bitIf(after.overrun != before.overrun, CE_OVERRUN) |
           bitIf(after.parity != before.parity, CE_RXPARITY) |
           bitIf(after.brk != before.brk, CE_BREAK) |
           bitIf(after.bufOverrun != before.bufOverrun, CE_RXOVER);
}

std::uint32_t counterEvents(const LineCounters& before, const LineCounters& after) {
    const std::uint32_t errors = lineErrors(before, after);
    // A break alone gives EV_BREAK without EV_ERR; a break together with a frame error gives both.
    return bitIf(after.cts != before.cts, EV_CTS) | bitIf(after.dsr != before.dsr, EV_DSR) |
           bitIf(after.rng != before.rng, EV_RING) | bitIf(after.dcd != before.dcd, EV_RLSD) |
           bitIf((errors & CE_BREAK) != 0, EV_BREAK) | bitIf((errors & ~CE_BREAK) != 0, EV_ERR);
}

std::uint32_t modemStatusBits(int tiocm) {
    return bitIf(tiocm & TIOCM_CTS, MS_CTS_ON) | bitIf(tiocm & TIOCM_DSR, MS_DSR_ON) |
           bitIf(tiocm & TIOCM_RNG, MS_RING_ON) | bitIf(tiocm & TIOCM_CAR, MS_RLSD_ON);
}

std::uint32_t modemChangeEvents(std::uint32_t before, std::uint32_t after) {
    // Only the end states are compared, so a line that rose and fell between the readings leaves
    // no event here, unlike in counterEvents.
    const std::uint32_t changed = before ^ after;
    return bitIf(changed & MS_CTS_ON, EV_CTS) | bitIf(changed & MS_DSR_ON, EV_DSR) |
           bitIf(changed & MS_RING_ON, EV_RING) | bitIf(changed & MS_RLSD_ON, EV_RLSD);
}

}  // namespace comm::posix
