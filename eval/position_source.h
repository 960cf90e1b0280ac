// Where kl550r-linktest takes positions from: a GPS receiver's NMEA on a serial port, read
// through our own port component (nmea_serial_source.cpp), or gpsd's JSON on a TCP port
// (gpsd_source_posix.cpp; not on Windows). Both hand their fixes to the main thread. A source
// that goes away says so once; gpsd is tried again every few seconds and its fixes resume when
// it is back (a serial receiver whose device is gone stays silent).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "comm/main_thread.h"
#include "eval/field_options.h"
#include "eval/position_fix.h"

namespace linktest {

class PositionSource {
  public:
    using FixHandler = std::function<void(const eval::PositionFix&)>;
    /// The source has gone away (`why` says how). No fix follows, unless gpsd comes back.
    using GoneHandler = std::function<void(const std::string& why)>;
    /// Stops reading. Never throws.
    virtual ~PositionSource() = default;
    /// What was read and skipped, for the end of the run ("NMEA: 310 sentences, 3 skipped").
    virtual std::string counts() const = 0;
};

/// Opens the source `choice` names. The handlers run on the main thread, from its pumped tasks.
/// Throws std::runtime_error (or comm::CommError) when it cannot be opened.
std::unique_ptr<PositionSource> openPositionSource(const eval::PositionSourceChoice& choice,
                                                   comm::MainThread& mainThread,
                                                   PositionSource::FixHandler onFix,
                                                   PositionSource::GoneHandler onGone);

/// How often a gpsd that went away (or was not there) is tried again: slow enough to cost
/// nothing while it is gone, quick enough that positions resume within seconds.
inline constexpr std::chrono::milliseconds kGpsdRetryEvery{3000};

/// Why this system has no gpsd client; empty where it has one. Asked before a test starts.
std::string gpsdUnavailableReason();

/// The gpsd client; the OS's file gives it.
std::unique_ptr<PositionSource> openGpsdSource(
    const eval::PositionSourceChoice& choice, comm::MainThread& mainThread,
    PositionSource::FixHandler onFix, PositionSource::GoneHandler onGone,
    std::chrono::milliseconds retryEvery = kGpsdRetryEvery);

}  // namespace linktest
