// A link test the window ran, kept in the user's run archive when it ends, like the headless
// tool's: with the port's identity, every option and frame, its outcome. Gives the window a
// German line saying where the run went (on a storage fault: the JSON file it went to).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/measurement_runs.h"
#include "archive/run_record.h"
#include "eval/link_test_engine.h"
#include "eval/measurement_controller.h"

namespace app {

struct LinkTestEnd {
    /// The link test's outcome key ("completed", "interrupted", "device_lost", …).
    std::string_view outcome;
    std::string reason;
};

/// Never throws. `archiveFile` empty: the user's archive. `range`: a range test's positions and
/// bands, for a run with a position source.
std::string keepLinkTestRun(const eval::LinkTestEngine& engine, const std::string& portName,
                            std::chrono::system_clock::time_point startedAt, const LinkTestEnd& end,
                            const std::filesystem::path& archiveFile = {},
                            std::optional<archive::RangeRecord> range = std::nullopt) noexcept;

/// What a window's profile or sweep is stored with: its port, start, the floor it used, the
/// note. toolVersion is filled in here.
archive::RunContext runContext(const std::string& portName,
                               std::chrono::system_clock::time_point startedAt,
                               const std::optional<eval::LineFloor>& floor);

/// A modem profile the window ran ("Modem vermessen …"), kept when it ends however it ended
/// (abortedBecause and interrupted say how). The same German line as keepLinkTestRun. Never
/// throws.
std::string keepProfileRun(const archive::RunContext& context,
                           const eval::ProfileSettings& settings, const eval::ModemProfile& profile,
                           const std::filesystem::path& archiveFile = {}) noexcept;

/// A sweep the window ran, with the steps measured; `outcome` is archive::outcome's kCompleted,
/// kInterrupted (the user stopped it) or kFailed (the device was lost; `reason` says so).
/// Never throws.
std::string keepSweepRun(const archive::RunContext& context, const eval::LinkTestSettings& settings,
                         const eval::SweepRange& range, const std::vector<eval::SweepPoint>& points,
                         std::string_view outcome, const std::string& reason,
                         const std::filesystem::path& archiveFile = {}) noexcept;

/// A profile or sweep a window ran, kept however it ended (keepProfileRun or keepSweepRun);
/// the same German line. Never throws.
std::string keepMeasurement(const eval::EndedMeasurement& ended,
                            const std::filesystem::path& archiveFile = {}) noexcept;

/// What a link-test window hands its controller as `runningChanged`, so that every run it
/// makes is kept: notes the start when a test takes the port, calls `owner`, and once the test
/// has given the port back stores the engine's run and hands `kept` the line saying where it
/// went. The same for every face of the window. `range`, where given, supplies a range test's
/// positions and bands to store with the run.
std::function<void(bool running)> keepingRuns(
    std::function<void(bool running)> owner, std::function<const eval::LinkTestEngine*()> engine,
    std::function<std::string()> portName, std::function<void(const std::string& note)> kept,
    std::function<std::optional<archive::RangeRecord>()> range = {});

}  // namespace app
