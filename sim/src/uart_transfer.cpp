#include "sim/uart_transfer.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace sim {
namespace {

// Line levels over time, idle (high) before the first and after the last run. Times count in
// units of 1 / (2 * sender baud * receiver baud) s, so that half a sender bit and half a receiver
// bit are both whole numbers of units.
class LineLevels {
  public:
    void append(bool level, std::int64_t duration) {
        if (!runs_.empty() && runs_.back().level == level) {
            runs_.back().end += duration;
        } else {
            runs_.push_back(Run{level, end() + duration});
        }
    }

    bool levelAt(std::int64_t time) const {
        const auto run = runAt(time);
        return run == runs_.end() || run->level;
    }

    /// The first time at or after `time` when the line is low.
    std::optional<std::int64_t> nextLow(std::int64_t time) const {
        for (auto run = runAt(time); run != runs_.end(); ++run) {
            if (!run->level)
                return std::max(time, startOf(run));
        }
        return std::nullopt;
    }

    /// The first time at or after `time` when the line is high.
    std::int64_t nextHigh(std::int64_t time) const {
        const auto run = runAt(time);
        return run == runs_.end() || run->level ? time : run->end;
    }

  private:
    struct Run {
        bool level;
        std::int64_t end;  // exclusive
    };
    using Iterator = std::vector<Run>::const_iterator;

    std::int64_t end() const { return runs_.empty() ? 0 : runs_.back().end; }
    std::int64_t startOf(Iterator run) const { return run == runs_.begin() ? 0 : (run - 1)->end; }
    Iterator runAt(std::int64_t time) const {
        if (time < 0)
            return runs_.begin();
        return std::upper_bound(runs_.begin(), runs_.end(), time,
                                [](std::int64_t t, const Run& run) { return t < run.end; });
    }

    std::vector<Run> runs_;
};

bool parityBit(std::uint8_t value, Parity parity) {
    const bool oddOnes = (std::popcount(value) % 2) != 0;
    switch (parity) {
        case Parity::Odd:
            return !oddOnes;
        case Parity::Even:
            return oddOnes;
        case Parity::Mark:
            return true;
        case Parity::Space:
        case Parity::None:
            break;
    }
    return false;
}

std::int64_t stopHalfBits(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::OneAndHalf:
            return 3;
        case StopBits::Two:
            return 4;
        case StopBits::One:
            break;
    }
    return 2;
}

std::uint8_t dataMask(const LineFormat& format) {
    return static_cast<std::uint8_t>((1u << format.dataBits) - 1u);
}

LineLevels encode(std::span<const std::uint8_t> bytes, const LineFormat& format,
                  std::int64_t halfBit) {
    LineLevels levels;
    for (std::uint8_t byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte & dataMask(format));
        levels.append(false, 2 * halfBit);
        for (int bit = 0; bit < format.dataBits; ++bit) {
            levels.append(((value >> bit) & 1u) != 0, 2 * halfBit);
        }
        if (format.parity != Parity::None) {
            levels.append(parityBit(value, format.parity), 2 * halfBit);
        }
        levels.append(true, stopHalfBits(format.stopBits) * halfBit);
    }
    return levels;
}

// Samples one character whose start edge is at `start`; returns it and the time of its stop bit
// sample, from where the receiver looks for the next start edge.
std::pair<ReceivedChar, std::int64_t> sampleCharacter(const LineLevels& levels,
                                                      const LineFormat& format, std::int64_t start,
                                                      std::int64_t halfBit) {
    std::int64_t sample = start + halfBit;
    bool allLow = true;
    std::uint8_t value = 0;
    for (int bit = 0; bit < format.dataBits; ++bit) {
        sample += 2 * halfBit;
        const bool level = levels.levelAt(sample);
        value = static_cast<std::uint8_t>(value | (level ? 1u << bit : 0u));
        allLow = allLow && !level;
    }
    ReceivedChar received{value};
    if (format.parity != Parity::None) {
        sample += 2 * halfBit;
        const bool level = levels.levelAt(sample);
        allLow = allLow && !level;
        received.parityError = level != parityBit(value, format.parity);
    }
    sample += 2 * halfBit;
    received.framingError = !levels.levelAt(sample);
    if (received.framingError && allLow) {
        // A line held low for a whole character is a break, not a character.
        received.breakDetected = true;
        received.parityError = false;
    }
    return {received, sample};
}

}  // namespace

std::vector<ReceivedChar> transferCharacters(std::span<const std::uint8_t> bytes,
                                             const LineFormat& sender, const LineFormat& receiver) {
    std::vector<ReceivedChar> received;
    if (sender == receiver) {
        for (std::uint8_t byte : bytes) {
            received.push_back(ReceivedChar{static_cast<std::uint8_t>(byte & dataMask(sender))});
        }
        return received;
    }
    const std::int64_t senderHalfBit = receiver.baud;
    const std::int64_t receiverHalfBit = sender.baud;
    const LineLevels levels = encode(bytes, sender, senderHalfBit);

    std::int64_t time = 0;
    while (const auto start = levels.nextLow(time)) {
        if (levels.levelAt(*start + receiverHalfBit)) {
            time = *start + receiverHalfBit;  // a glitch shorter than half a bit: no start bit
            continue;
        }
        const auto [character, stopSample] =
            sampleCharacter(levels, receiver, *start, receiverHalfBit);
        received.push_back(character);
        // After a break the receiver waits for the line to go idle before it looks for a start.
        time = character.breakDetected ? levels.nextHigh(stopSample) : stopSample;
    }
    return received;
}

}  // namespace sim
