// kl550r-linktest's modes beyond one link test (--calibrate, --profile, --sweep, --repeat):
// each opens the port, runs, writes its results and gives the program's exit status.
#pragma once

#include <optional>
#include <string>

#include "eval/line_floor.h"
#include "eval/link_test_options.h"
#include "eval/linktest_modes.h"

namespace linktest {

/// The floor kept for `device`, if any (a note on standard error when there is none).
std::optional<eval::LineFloor> storedFloor(const eval::ModeOptions& modes,
                                           const std::string& device, bool quiet = false);

int runMode(const eval::ModeOptions& modes, const eval::LinkTestOptions& options);

}  // namespace linktest
