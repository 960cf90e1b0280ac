/*
 * Counts good, corrupted, lost, duplicated and out-of-order frames and derives error rates from
 * the counts. record() sorts a frame by its kind and lets track() judge its number against next_,
 * one past the highest number accounted for, and against a ring of flags for the last kWindow
 * numbers. An end frame goes to settle() instead, which adds the frames missing at the tail.
 */
#include "eval/frame_tally.h"

#include <algorithm>

namespace eval {

// A limit of 1 or 5 belongs to the worse rating, 7 to the better one: 1.0 is Good, 5.0 and 7.0 are
// Marginal.
PerRating ratePer(double perPercent) {
    if (perPercent < 1.0)
        return PerRating::Excellent;
    if (perPercent < 5.0)
        return PerRating::Good;
    if (perPercent <= 7.0)
        return PerRating::Marginal;
    return PerRating::Poor;
}

std::string_view ratingName(PerRating rating) {
    // Indexed by the enum's value, so the order here must follow PerRating.
    static constexpr std::string_view kNames[] = {"ausgezeichnet", "gut", "grenzwertig",
                                                  "schlecht"};
    return kNames[static_cast<int>(rating)];
}

std::string_view ratingKey(PerRating rating) {
    static constexpr std::string_view kKeys[] = {"excellent", "good", "marginal", "poor"};
    return kKeys[static_cast<int>(rating)];
}

// True only for a good frame whose number is new. A corrupted frame uses up its number too, so a
// good copy that comes later counts as duplicated.
bool FrameTally::record(const ParsedFrame& frame) {
    if (frame.kind == ParsedFrame::Kind::End) {
        ++counts_.endFrames;
        settle(frame.sequence);
        return false;
    }
    if (frame.payloadLength == 0)
        return false;  // a damaged end-of-test frame tells nothing
    if (!track(frame.sequence))
        return false;
    counts_.payloadBytes += frame.payloadLength;
    if (frame.kind == ParsedFrame::Kind::Corrupted) {
        ++counts_.corrupted;
        counts_.byteErrors += frame.byteErrors;
        return false;
    }
    ++counts_.good;
    counts_.goodPayloadBytes += frame.payloadLength;
    return true;
}

// A number past the highest seen so far makes the ones skipped lost; one below it either fills
// such a gap (out of order, no longer lost) or repeats a frame (duplicated). Numbers older than
// the window cannot be told apart and count as duplicated. Returns false for a duplicate.
bool FrameTally::track(std::uint32_t sequence) {
    const std::uint64_t number = sequence;
    if (number >= next_) {
        counts_.lost += number - next_;
        // However far the number jumps, at most one window of flags is cleared. Flags left over
        // from older numbers would make late frames look like duplicates.
        const std::uint64_t oldest = number >= kWindow ? number - kWindow + 1 : 0;
        for (std::uint64_t skipped = std::max(next_, oldest); skipped < number; ++skipped)
            window_[skipped % kWindow] = false;
        next_ = number + 1;
        markSeen(number);
        return true;
    }
    if (seen(number) || next_ - number > kWindow) {
        ++counts_.duplicated;
        return false;
    }
    ++counts_.outOfOrder;
    if (counts_.lost > 0)
        --counts_.lost;
    markSeen(number);
    return true;
}

bool FrameTally::seen(std::uint64_t sequence) const {
    return sequence < next_ && next_ - sequence <= kWindow && window_[sequence % kWindow];
}

void FrameTally::markSeen(std::uint64_t sequence) {
    window_[sequence % kWindow] = true;
}

void FrameTally::settle(std::uint64_t framesSent) {
    // The count sent is one past the last number: with next_ at 8 and 10 sent, frames 8 and 9 are
    // lost. Raising next_ keeps a repeated end frame from adding them again.
    if (framesSent > next_) {
        counts_.lost += framesSent - next_;
        next_ = framesSent;
    }
    announced_ = framesSent;
}

std::uint64_t FrameTally::expected() const {
    return std::max(announced_.value_or(0), next_);
}

std::optional<double> FrameTally::perPercent() const {
    const std::uint64_t total = expected();
    if (total == 0)
        return std::nullopt;
    // The cap keeps the unsigned subtraction below from wrapping. With 100 expected and 97 good
    // the result is 3.0.
    const std::uint64_t good = std::min(counts_.good, total);
    return 100.0 * static_cast<double>(total - good) / static_cast<double>(total);
}

std::optional<double> FrameTally::byteErrorRate() const {
    if (counts_.payloadBytes == 0)
        return std::nullopt;
    return static_cast<double>(counts_.byteErrors) / static_cast<double>(counts_.payloadBytes);
}

}  // namespace eval
