// The modes of kl550r-linktest beyond one link test: the loopback floor (--calibrate), the
// modem profile (--profile), a sweep of one setting (--sweep), and an echo or receiver that
// serves test after test (--repeat). Their options are taken out of the command line before
// the link test's own parser reads the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "eval/link_test_engine.h"

namespace eval {

enum class LinkTestMode : std::uint8_t { Test, Calibrate, Profile, Sweep };

/// A setting stepped over a range, both ends included.
struct SweepRange {
    std::string name;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint32_t step = 1;
    /// The values in order.
    std::vector<std::uint32_t> values() const;
};

struct ModeOptions {
    LinkTestMode mode = LinkTestMode::Test;
    std::optional<SweepRange> sweep;
    /// Receiver or echo: start a new test at once after each one, until one hears nothing.
    bool repeat = false;
    /// -o FILE: the JSON result of a calibration, profile or sweep.
    std::string jsonFile;
    /// --csv FILE: its table.
    std::string csvFile;
    /// --png FILE: a sweep's plot.
    std::string pngFile;
    /// --calibration-dir DIR: where floors are kept (default calibrationDirectory()).
    std::string calibrationDir;
};

/// Takes the mode options out of `arguments` and leaves the rest in `rest` (views into
/// `arguments`). Throws LinkTestOptionError.
ModeOptions takeModeOptions(std::span<const std::string_view> arguments,
                            std::vector<std::string_view>& rest);

/// Sets the swept setting to `value`. The names: pause, length, turnaround (an echo's), and
/// keying-wait (the CTS timeout).
void applySweepValue(LinkTestSettings& settings, const SweepRange& range, std::uint32_t value);

/// The --help lines of these modes.
std::string modeUsage();

}  // namespace eval
