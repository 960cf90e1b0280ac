// Two modems, A and B, and the radio channel between them. The channel loses bytes at a given
// rate, drawn from a seeded generator so that a run can be repeated exactly.
#pragma once

#include <cstdint>
#include <random>

#include "sim/modem.h"

namespace sim {

struct LinkConfig {
    ModemConfig modem;
    /// Share of bytes lost on the air, 0 to 1.
    double lossRate = 0.0;
    std::uint64_t seed = 1;
};

class RadioLink : private Air {
  public:
    RadioLink(Scheduler& scheduler, const LinkConfig& config, EventLog& log);

    Modem& a() { return a_; }
    Modem& b() { return b_; }

  private:
    void carry(Modem& from, std::uint8_t byte) override;
    void carrierChanged(Modem& from, bool on) override;
    Modem& otherThan(const Modem& modem) { return &modem == &a_ ? b_ : a_; }
    bool drawLoss();

    const double lossRate_;
    std::mt19937_64 random_;
    Modem a_;
    Modem b_;
};

}  // namespace sim
