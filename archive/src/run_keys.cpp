/*
 * Translates stored key words back into engine enum values by comparing the word with what the
 * engine's own key function yields for each listed candidate, so the spelling is kept in one
 * place. A value missing from a candidate list falls through to the fallback even when its key is
 * valid.
 */
#include "run_keys.h"

namespace archive {

eval::LinkRole roleFromKey(std::string_view key) {
    for (eval::LinkRole role :
         {eval::LinkRole::Sender, eval::LinkRole::Echo, eval::LinkRole::Receiver}) {
        // The match is exact, so a difference in case or a stray space leads to the fallback.
        if (eval::roleKey(role) == key)
            return role;
    }
    return eval::LinkRole::Sender;
}

eval::FrameRecord::Status statusFromKey(std::string_view key) {
    using Status = eval::FrameRecord::Status;
    for (Status status : {Status::Sent, Status::CtsMissing, Status::Good, Status::Corrupted,
                          Status::EchoMissing, Status::Late}) {
        if (eval::statusKey(status) == key)
            return status;
    }
    return Status::Sent;
}

eval::PositionMark markFromKey(std::string_view key) {
    using Mark = eval::PositionMark;
    for (Mark mark : {Mark::Current, Mark::Stale, Mark::NoFix, Mark::NoSource}) {
        if (eval::positionMarkKey(mark) == key)
            return mark;
    }
    return Mark::NoSource;
}

eval::FixMode fixModeFromKey(std::string_view key) {
    for (eval::FixMode mode : {eval::FixMode::None, eval::FixMode::TwoD, eval::FixMode::ThreeD}) {
        if (eval::fixModeKey(mode) == key)
            return mode;
    }
    return eval::FixMode::None;
}

std::optional<eval::LinkOutcome> linkOutcomeFromKey(std::string_view key) {
    using Outcome = eval::LinkOutcome;
    for (Outcome outcome :
         {Outcome::Completed, Outcome::Interrupted, Outcome::DeviceLost, Outcome::PortFailed,
          Outcome::NothingReceived, Outcome::NoCts, Outcome::EndFrameMissing}) {
        if (eval::outcomeKey(outcome) == key)
            return outcome;
    }
    // Unlike its siblings, this one lets the caller tell an unknown word from a real value.
    return std::nullopt;
}

}  // namespace archive
