// What the driver's counters and modem lines turn into: CE_ bits, EV_ bits and MS_ bits.
#include "posix/line_counters.h"

#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include "comm/line_types.h"

namespace {

using comm::posix::LineCounters;

// Each row names one counter through a member pointer and moves that one alone, so the expected
// bits can come from no other counter. The four modem-line rows expect events but no error bits.
TEST(LineCounters, EachCounterGivesItsErrorAndEventBits) {
    const struct {
        const char* name;
        std::uint32_t LineCounters::*counter;
        std::uint32_t errors;
        std::uint32_t events;
    } cases[] = {
        {"cts", &LineCounters::cts, 0, comm::EV_CTS},
        {"dsr", &LineCounters::dsr, 0, comm::EV_DSR},
        {"ring", &LineCounters::rng, 0, comm::EV_RING},
        {"dcd", &LineCounters::dcd, 0, comm::EV_RLSD},
        {"frame", &LineCounters::frame, comm::CE_FRAME, comm::EV_ERR},
        {"overrun", &LineCounters::overrun, comm::CE_OVERRUN, comm::EV_ERR},
        {"parity", &LineCounters::parity, comm::CE_RXPARITY, comm::EV_ERR},
        {"break", &LineCounters::brk, comm::CE_BREAK, comm::EV_BREAK},
        {"buffer overrun", &LineCounters::bufOverrun, comm::CE_RXOVER, comm::EV_ERR},
    };
    for (const auto& c : cases) {
        LineCounters before;
        before.*c.counter = 0xFFFFFFFF;  // the next count wraps to 0
        LineCounters after = before;
        // The new value is smaller than the old one, so a greater-than comparison would miss this
        // count.
        after.*c.counter = 0;
        EXPECT_EQ(comm::posix::lineErrors(before, after), c.errors) << c.name;
        EXPECT_EQ(comm::posix::counterEvents(before, after), c.events) << c.name;
        // Two equal readings must give no event, whatever the counter's value.
        EXPECT_EQ(comm::posix::counterEvents(after, after), 0u) << c.name;
    }
}

TEST(LineCounters, ModemLinesGiveStatusBitsAndChangeEvents) {
    EXPECT_EQ(comm::posix::modemStatusBits(TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR |
                                           TIOCM_RTS | TIOCM_DTR),
              comm::MS_CTS_ON | comm::MS_DSR_ON | comm::MS_RING_ON | comm::MS_RLSD_ON);
    // RTS and DTR are outputs of this side, so they add nothing to the status bits.
    EXPECT_EQ(comm::posix::modemStatusBits(TIOCM_RTS | TIOCM_DTR), 0u);
    // CTS goes off while DSR and RLSD come on, and either direction is an event. RING is on in
    // both readings and so gives none.
    EXPECT_EQ(comm::posix::modemChangeEvents(comm::MS_CTS_ON | comm::MS_RING_ON,
                                             comm::MS_RING_ON | comm::MS_DSR_ON | comm::MS_RLSD_ON),
              comm::EV_CTS | comm::EV_DSR | comm::EV_RLSD);
}

}  // namespace
