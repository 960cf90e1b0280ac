// Counts what a receiver makes of the frames it parses: good, corrupted (with byte errors),
// lost (gaps in the sequence), duplicated and out of order, and the packet error rate.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "eval/frame_parser.h"

namespace eval {

struct FrameCounts {
    std::uint64_t good = 0;
    std::uint64_t corrupted = 0;
    std::uint64_t lost = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t outOfOrder = 0;
    std::uint64_t byteErrors = 0;
    /// Payload bytes of every good or corrupted frame: what byte errors are counted against.
    std::uint64_t payloadBytes = 0;
    std::uint64_t goodPayloadBytes = 0;
    std::uint64_t endFrames = 0;
};

/// How radio makers rate a packet error rate.
enum class PerRating : std::uint8_t { Excellent, Good, Marginal, Poor };

/// Below 1 % excellent, 1 % to below 5 % good, 5 % to 7 % marginal, above 7 % poor.
PerRating ratePer(double perPercent);
/// The rating's German name, as the window shows it.
std::string_view ratingName(PerRating rating);
/// The rating's key in reports ("excellent", "good", "marginal", "poor").
std::string_view ratingKey(PerRating rating);

class FrameTally {
  public:
    /// Counts one parsed frame. Returns whether it was a good data frame not seen before.
    bool record(const ParsedFrame& frame);
    /// The sender reported (or is known to have sent) `framesSent` frames: the ones at the end
    /// of the sequence that never arrived are lost.
    void settle(std::uint64_t framesSent);

    const FrameCounts& counts() const { return counts_; }
    /// Frames the sender sent as far as this side knows: the announced total, otherwise the
    /// highest sequence number seen plus one.
    std::uint64_t expected() const;
    /// Share of expected frames that did not arrive good, in percent; nothing before a frame.
    std::optional<double> perPercent() const;
    /// Share of payload bytes that were wrong; nothing before a payload byte.
    std::optional<double> byteErrorRate() const;
    /// The total an end-of-test frame announced, if one came.
    std::optional<std::uint64_t> announced() const { return announced_; }

  private:
    static constexpr std::size_t kWindow = 4096;
    bool track(std::uint32_t sequence);
    bool seen(std::uint64_t sequence) const;
    void markSeen(std::uint64_t sequence);

    FrameCounts counts_;
    std::uint64_t next_ = 0;  // one past the highest sequence number seen
    std::optional<std::uint64_t> announced_;
    // Which of the last kWindow sequence numbers arrived, indexed by number modulo kWindow.
    std::array<bool, kWindow> window_{};
};

}  // namespace eval
