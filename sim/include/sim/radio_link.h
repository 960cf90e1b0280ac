// Two modems, A and B, and the radio channel between them. The channel loses bytes and flips
// bits at given rates, drawn from a seeded generator so that a run can be repeated exactly.
#pragma once

#include <cstdint>
#include "sim/channel_model.h"
#include "sim/modem.h"

namespace sim {

struct LinkConfig {
    ModemConfig modem;
    /// Share of bytes lost on the air, 0 to 1.
    double lossRate = 0.0;
    /// Long-run share of bits flipped on the air (see ChannelConfig).
    double bitErrorRate = 0.0;
    /// Mean burst length in bytes; 0 for independent bit errors.
    double burstLength = 0.0;
    /// Seeds the channel and the modems' key-up spreads (ModemConfig::keyingSeed).
    std::uint64_t seed = 1;
};

class RadioLink : private Air {
  public:
    RadioLink(Scheduler& scheduler, const LinkConfig& config, EventLog& log);

    Modem& a() { return a_; }
    Modem& b() { return b_; }
    /// The channel's loss rate from now on (see ChannelModel::setLossRate).
    void setLossRate(double rate) { channel_.setLossRate(rate); }

  private:
    void carry(Modem& from, std::uint8_t byte) override;
    void carrierChanged(Modem& from, bool on) override;
    Modem& otherThan(const Modem& modem) { return &modem == &a_ ? b_ : a_; }

    ChannelModel channel_;
    Modem a_;
    Modem b_;
};

}  // namespace sim
