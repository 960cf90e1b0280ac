#include "sim/radio_link.h"

namespace sim {

RadioLink::RadioLink(Scheduler& scheduler, const LinkConfig& config, EventLog& log)
    : channel_({config.lossRate, config.bitErrorRate, config.burstLength, config.seed}),
      a_('A', scheduler, *this, config.modem, log),
      b_('B', scheduler, *this, config.modem, log) {}

void RadioLink::carry(Modem& from, std::uint8_t byte) {
    Modem& to = otherThan(from);
    const auto outcome = channel_.carry(byte);
    if (outcome.lost) {
        to.missFromAir(byte);
    } else {
        to.receiveFromAir(outcome.byte, outcome.byte != byte);
    }
}

void RadioLink::carrierChanged(Modem& from, bool on) {
    otherThan(from).setCarrierDetected(on);
}

}  // namespace sim
