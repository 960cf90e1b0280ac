// kl550r-linktest's modes beyond one link test (--calibrate, --profile, --sweep, --repeat):
// each opens the port, runs, writes its results and gives the program's exit status.
#pragma once

#include "eval/link_test_options.h"
#include "eval/linktest_modes.h"

namespace linktest {

int runMode(const eval::ModeOptions& modes, const eval::LinkTestOptions& options);

}  // namespace linktest
