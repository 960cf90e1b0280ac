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
#include "eval/linktest_modes.h"
#include "eval/modem_profile.h"
#include "eval/position_track.h"
#include "eval/sweep_result.h"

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

/// What a run measured, in the words the archive's `kind` column uses.
namespace kind {
inline constexpr std::string_view kLinkTest = "link_test";
inline constexpr std::string_view kProfile = "profile";
inline constexpr std::string_view kSweep = "sweep";
}  // namespace kind

/// A range test's part of a link test: where each frame was and the figures by distance.
struct RangeRecord {
    /// The base point: entered, or the first fix; none when no fix ever came.
    std::optional<eval::GeoPoint> base;
    double bandMetres = 0;
    /// One per frame of RunRecord::frames, in its order (fewer when the source came late).
    std::vector<eval::FrameTag> tags;
    std::vector<eval::DistanceBand> bands;
};

/// A sweep: the setting stepped and one link test's figures per step.
struct SweepRecord {
    eval::SweepRange range;
    std::vector<eval::SweepPoint> points;
};

struct RunRecord {
    /// The archive's number for the run; 0 until it is stored.
    std::int64_t id = 0;
    /// What was measured: kind::kLinkTest, kProfile or kSweep.
    std::string kind{kind::kLinkTest};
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
    /// A link test with a position source; none otherwise.
    std::optional<RangeRecord> range;
    /// A modem profile's figures and steps (kind "profile"); its raw key-up summary is
    /// report.keyUpMs, its outcome and reason those of the run.
    std::optional<eval::ModemProfile> profile;
    /// A sweep's steps (kind "sweep").
    std::optional<SweepRecord> sweep;
};

/// Every option of a link test's settings, as RunRecord::options lists them.
std::vector<std::pair<std::string, std::string>> settingsOptions(
    const eval::LinkTestSettings& settings);

}  // namespace archive
