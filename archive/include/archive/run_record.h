// One measurement run as the archive keeps it: where and with what it ran, how it ended, its
// figures and every frame. A plain value; the archive, the fallback JSON and the reports all
// read and write this one shape.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eval/link_test_engine.h"

namespace archive {

using WallTime = std::chrono::system_clock::time_point;

/// What is known of the port a run used. Fields the system does not tell stay empty.
struct PortIdentity {
    /// The name the run opened: "/dev/ttyUSB0", "COM3", "rfc2217://host:port".
    std::string name;
    /// The device behind that name: the tty node a link points to, the port itself otherwise.
    std::string deviceName;
    std::string usbVendorId;
    std::string usbProductId;
    std::string usbVendor;
    std::string usbProduct;
    std::string usbSerial;
    /// The network port's address, for a port reached over RFC 2217.
    std::string rfc2217Url;
};

/// How a run ended, in the words a script and the archive use.
namespace outcome {
inline constexpr std::string_view kCompleted = "completed";
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kInterrupted = "interrupted";
inline constexpr std::string_view kFailed = "failed";
}  // namespace outcome

struct RunRecord {
    /// The archive's number for the run; 0 until it is stored.
    std::int64_t id = 0;
    /// What was measured: "link_test" (sweeps and modem profiles get their own kinds).
    std::string kind = "link_test";
    std::string toolVersion;
    std::string host;
    PortIdentity port;
    /// The serial line as it ran: "9600 8N1".
    std::string lineSettings;
    /// Every option of the run, by its command-line name without dashes, in a fixed order.
    std::vector<std::pair<std::string, std::string>> options;
    WallTime startedAt;
    WallTime endedAt;
    /// Local time minus UTC at the start, in minutes.
    int utcOffsetMinutes = 0;
    std::string outcome;
    /// Why it ended so, in a few words; empty for a run that completed.
    std::string reason;
    eval::LinkTestReport report;
    std::vector<eval::FrameRecord> frames;
    /// The loopback calibration floor the figures were corrected by; none while uncalibrated.
    std::optional<double> calibrationFloorMs;
    std::string note;
};

/// Every option of a link test's settings, as RunRecord::options lists them.
std::vector<std::pair<std::string, std::string>> settingsOptions(
    const eval::LinkTestSettings& settings);

}  // namespace archive
