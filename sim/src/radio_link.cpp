#include "sim/radio_link.h"

namespace sim {

RadioLink::RadioLink(Scheduler& scheduler, const LinkConfig& config, EventLog& log)
    : lossRate_(config.lossRate),
      random_(config.seed),
      a_('A', scheduler, *this, config.modem, log),
      b_('B', scheduler, *this, config.modem, log) {}

void RadioLink::carry(Modem& from, std::uint8_t byte) {
    Modem& to = otherThan(from);
    if (drawLoss()) {
        to.missFromAir(byte);
    } else {
        to.receiveFromAir(byte);
    }
}

void RadioLink::carrierChanged(Modem& from, bool on) {
    otherThan(from).setCarrierDetected(on);
}

bool RadioLink::drawLoss() {
    // One draw per byte whatever the rate, and made from the raw bits of the generator, whose
    // sequence the standard fixes, so a seed gives the same losses with every library.
    const double uniform = static_cast<double>(random_() >> 11) * 0x1.0p-53;
    return uniform < lossRate_;
}

}  // namespace sim
