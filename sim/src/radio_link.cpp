#include "sim/radio_link.h"

namespace sim {
namespace {

// The modems draw their key-up delays from generators of their own, seeded with the link's
// seed: the channel's draws stay the same with or without a key-up spread.
ModemConfig seeded(ModemConfig modem, std::uint64_t seed) {
    modem.keyingSeed = seed;
    return modem;
}

}  // namespace

RadioLink::RadioLink(Scheduler& scheduler, const LinkConfig& config, EventLog& log)
    : channel_({config.lossRate, config.bitErrorRate, config.burstLength, config.seed}),
      a_('A', scheduler, *this, seeded(config.modem, config.seed), log),
      b_('B', scheduler, *this, seeded(config.modem, config.seed), log) {}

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
