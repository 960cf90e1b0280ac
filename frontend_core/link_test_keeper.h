// A link test the window ran, kept in the user's run archive when it ends, like the headless
// tool's: with the port's identity, every option and frame, its outcome. Gives the window a
// German line saying where the run went (on a storage fault: the JSON file it went to).
#pragma once

#include <chrono>
#include <filesystem>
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

}  // namespace app
