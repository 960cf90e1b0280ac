// Records of the runs that are not a single link test — a modem profile, a sweep — made the same
// way by the headless program and the window, so both store them alike. storeRun() (or
// keepProfileRun/keepSweepRun in the front ends' core) takes them from here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/run_record.h"
#include "eval/line_floor.h"

namespace archive {

/// What any run is stored with beside its own figures.
struct RunContext {
    std::string toolVersion;
    /// The port as the run opened it; its identity is read from the system.
    std::string portName;
    std::string lineSettings = "9600 8N1";
    WallTime startedAt;
    /// The loopback floor the run's figures were corrected by, where one was known.
    std::optional<eval::LineFloor> floor;
    std::string note;
};

/// A record of `kind` with the host, the port's identity, the start, the end (now) and the
/// local offset filled in. Never throws for what the system does not tell.
RunRecord beginRecord(std::string_view kind, const RunContext& context);

/// A modem profile as it ended: completed, or interrupted (a stop) or failed (the device lost)
/// with the profile's reason; every figure and step, the raw key-up summary as the run's key-up.
RunRecord profileRecord(const RunContext& context, const eval::ProfileSettings& settings,
                        const eval::ModemProfile& profile);

/// A sweep as it ended: the link-test settings it started from and the swept range as its
/// options, a point per step measured. `outcome` is one of the outcome keys; `reason` says why
/// for one that did not complete.
RunRecord sweepRecord(const RunContext& context, const eval::LinkTestSettings& settings,
                      const eval::SweepRange& range, const std::vector<eval::SweepPoint>& points,
                      std::string_view outcome, std::string reason);

}  // namespace archive
