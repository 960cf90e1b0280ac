// kl550r-linktest's modes beyond one link test (--calibrate, --profile, --sweep, --repeat):
// each opens the port, runs, writes its results and gives the program's exit status.
#pragma once

#include <optional>
#include <string>

#include "archive/archive_command_line.h"
#include "eval/line_floor.h"
#include "eval/link_test_options.h"
#include "eval/linktest_modes.h"

namespace linktest {

/// The floor kept for `device`, if any (a note on standard error when there is none).
std::optional<eval::LineFloor> storedFloor(const eval::ModeOptions& modes,
                                           const std::string& device, bool quiet = false);

/// Runs the mode; a profile or a sweep is stored in the archive `archiveCommand` names (or the
/// user's) when it ends, however it ends.
int runMode(const eval::ModeOptions& modes, const eval::LinkTestOptions& options,
            const archive::ArchiveCommand& archiveCommand);

}  // namespace linktest
