// The archive's words for roles and frame states read back into the engine's values: the
// inverses of eval::roleKey and eval::statusKey.
#pragma once

#include <string_view>

#include "eval/link_test_engine.h"

namespace archive {

/// The role named `key`; a word this build does not know reads as the sender.
eval::LinkRole roleFromKey(std::string_view key);
/// The frame state named `key`; a word this build does not know reads as "sent".
eval::FrameRecord::Status statusFromKey(std::string_view key);

}  // namespace archive
