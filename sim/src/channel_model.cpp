#include "sim/channel_model.h"

#include <algorithm>

namespace sim {

double badStateShare(const ChannelConfig& config) {
    return 2.0 * config.bitErrorRate;
}

// In balance the flows between the states are equal: share_good × p(good→bad) equals
// share_bad × p(bad→good), with p(bad→good) = 1 / burst length.
double goodToBadProbability(const ChannelConfig& config) {
    if (config.burstLength <= 0.0)
        return 0.0;
    const double bad = badStateShare(config);
    return bad >= 1.0 ? 2.0 : bad / ((1.0 - bad) * config.burstLength);
}

ChannelModel::ChannelModel(const ChannelConfig& config)
    : config_(config),
      goodToBad_(goodToBadProbability(config)),
      badToGood_(config.burstLength > 0.0 ? 1.0 / config.burstLength : 0.0),
      random_(config.seed) {}

// One draw for the loss whatever the rates, so a seed loses the same bytes with or without bit
// errors; the bit error draws follow only when bit errors are asked for.
ChannelModel::Outcome ChannelModel::carry(std::uint8_t byte) {
    if (uniform() < config_.lossRate)
        return {true, byte};
    if (config_.bitErrorRate <= 0.0)
        return {false, byte};
    const std::uint8_t flips = config_.burstLength > 0.0 ? burstErrors() : independentErrors();
    return {false, static_cast<std::uint8_t>(byte ^ flips)};
}

// Made from the raw bits of the generator, whose sequence the standard fixes, so a seed gives
// the same channel with every library.
double ChannelModel::uniform() {
    return static_cast<double>(random_() >> 11) * 0x1.0p-53;
}

std::uint8_t ChannelModel::independentErrors() {
    std::uint8_t flips = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (uniform() < config_.bitErrorRate)
            flips |= static_cast<std::uint8_t>(1u << bit);
    }
    return flips;
}

// The state moves once per byte; in the bad state each bit flips with probability 1/2, which is
// an exclusive or with a uniformly random byte.
std::uint8_t ChannelModel::burstErrors() {
    bad_ = uniform() < (bad_ ? 1.0 - badToGood_ : goodToBad_);
    return bad_ ? static_cast<std::uint8_t>(random_() >> 56) : 0;
}

void ChannelModel::setLossRate(double rate) {
    config_.lossRate = std::clamp(rate, 0.0, 1.0);
}

}  // namespace sim
