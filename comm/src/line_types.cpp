/*
 * Turns enumerators into numbers by using them as table indexes, so each table must keep the order
 * of its enum.
 */
#include "comm/line_types.h"

namespace comm {

std::uint32_t baudrateValue(Baudrate rate) {
    // Index 0 gives 0, not a rate; index 7 gives 9600.
    static constexpr std::uint32_t kRates[] = {0,     110,    300,    600,   1200,  2400,
                                               4800,  9600,   14400,  19200, 38400, 56000,
                                               57600, 115200, 128000, 256000};
    return kRates[static_cast<unsigned>(rate)];
}

std::uint32_t eventBit(LineEvent event) {
    static constexpr std::uint32_t kBits[kLineEventCount] = {
        EV_BREAK,   EV_CTS,    EV_DSR,  EV_ERR,      EV_RING,   EV_RLSD,  EV_RXCHAR,
        EV_TXEMPTY, EV_RXFLAG, EV_PERR, EV_RX80FULL, EV_EVENT1, EV_EVENT2};
    return kBits[static_cast<unsigned>(event)];
}

}  // namespace comm
