// The archive's words for roles and frame states read back into the engine's values: the
// inverses of eval::roleKey, statusKey, positionMarkKey, fixModeKey and outcomeKey.
#pragma once

#include <optional>
#include <string_view>

#include "eval/link_test_engine.h"
#include "eval/position_track.h"

namespace archive {

/// The role named `key`; a word this build does not know reads as the sender.
eval::LinkRole roleFromKey(std::string_view key);
/// The frame state named `key`; a word this build does not know reads as "sent".
eval::FrameRecord::Status statusFromKey(std::string_view key);
/// The position mark named `key`; an unknown word reads as "no source".
eval::PositionMark markFromKey(std::string_view key);
/// The fix mode named `key`; an unknown word reads as "none".
eval::FixMode fixModeFromKey(std::string_view key);
/// The outcome named `key`; none for a word this build does not know.
std::optional<eval::LinkOutcome> linkOutcomeFromKey(std::string_view key);

}  // namespace archive
