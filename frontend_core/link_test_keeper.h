// A link test the window ran, kept in the user's run archive when it ends, like the headless
// tool's: with the port's identity, every option and frame, its outcome. Gives the window a
// German line saying where the run went (on a storage fault: the JSON file it went to).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "eval/link_test_engine.h"

namespace app {

struct LinkTestEnd {
    /// The link test's outcome key ("completed", "interrupted", "device_lost", …).
    std::string_view outcome;
    std::string reason;
};

/// Never throws. `archiveFile` empty: the user's archive.
std::string keepLinkTestRun(const eval::LinkTestEngine& engine, const std::string& portName,
                            std::chrono::system_clock::time_point startedAt, const LinkTestEnd& end,
                            const std::filesystem::path& archiveFile = {}) noexcept;

/// What a link-test window hands its controller as `runningChanged`, so that every run it
/// makes is kept: notes the start when a test takes the port, calls `owner`, and once the test
/// has given the port back stores the engine's run and hands `kept` the line saying where it
/// went. The same for every face of the window.
std::function<void(bool running)> keepingRuns(std::function<void(bool running)> owner,
                                              std::function<const eval::LinkTestEngine*()> engine,
                                              std::function<std::string()> portName,
                                              std::function<void(const std::string& note)> kept);

}  // namespace app
