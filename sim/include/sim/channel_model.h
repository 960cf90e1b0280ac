// What the radio does to each byte on the air: loses it (--loss), or flips its bits, either
// independently (--ber) or in bursts from a two-state Gilbert–Elliott channel (--ber with
// --burst). Every draw comes from one 64-bit Mersenne Twister seeded with --seed, so a run
// repeats exactly; sim/README.md gives the formulas.
#pragma once

#include <cstdint>
#include <random>

namespace sim {

struct ChannelConfig {
    /// Share of bytes lost on the air, 0 to 1.
    double lossRate = 0.0;
    /// Long-run share of bits flipped, 0 to 1 (below 0.5 with bursts).
    double bitErrorRate = 0.0;
    /// Mean length of the bad state in bytes; 0 for independent bit errors.
    double burstLength = 0.0;
    std::uint64_t seed = 1;
};

/// The bad state's share of time with bursts: bits flip there with probability 1/2, so it
/// is twice the bit error rate.
double badStateShare(const ChannelConfig& config);
/// Per byte, the probability of moving from the good to the bad state; above 1 when the bit
/// error rate is too high for the burst length.
double goodToBadProbability(const ChannelConfig& config);

class ChannelModel {
  public:
    explicit ChannelModel(const ChannelConfig& config);

    struct Outcome {
        bool lost = false;
        std::uint8_t byte = 0;  // as received, when not lost
    };
    /// What happens to `byte` on the air.
    Outcome carry(std::uint8_t byte);
    bool inBadState() const { return bad_; }
    /// Changes the share of bytes lost from now on (a station moving away, as a test drives it);
    /// clamped to 0 to 1. The draws go on from the same generator.
    void setLossRate(double rate);

  private:
    double uniform();
    std::uint8_t independentErrors();
    std::uint8_t burstErrors();

    ChannelConfig config_;
    const double goodToBad_;
    const double badToGood_;
    std::mt19937_64 random_;
    bool bad_ = false;
};

}  // namespace sim
