// Where kl550r-linktest takes positions from: a GPS receiver's NMEA on a serial port, read
// through our own port component (nmea_serial_source.cpp), or gpsd's JSON on a TCP port
// (gpsd_source_posix.cpp; not on Windows). Both hand their fixes to the main thread; a source
// that goes away says so once and stays silent.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "comm/pumped_main_thread.h"
#include "eval/field_options.h"
#include "eval/position_fix.h"

namespace linktest {

class PositionSource {
  public:
    using FixHandler = std::function<void(const eval::PositionFix&)>;
    /// The source has gone away (`why` says how); no fix follows.
    using GoneHandler = std::function<void(const std::string& why)>;
    /// Stops reading. Never throws.
    virtual ~PositionSource() = default;
    /// What was read and skipped, for the end of the run ("NMEA: 310 sentences, 3 skipped").
    virtual std::string counts() const = 0;
};

/// Opens the source `choice` names. The handlers run on the main thread, from its pumped tasks.
/// Throws std::runtime_error (or comm::CommError) when it cannot be opened.
std::unique_ptr<PositionSource> openPositionSource(const eval::PositionSourceChoice& choice,
                                                   comm::PumpedMainThread& mainThread,
                                                   PositionSource::FixHandler onFix,
                                                   PositionSource::GoneHandler onGone);

/// Why this system has no gpsd client; empty where it has one. Asked before a test starts.
std::string gpsdUnavailableReason();

/// The gpsd client; the OS's file gives it.
std::unique_ptr<PositionSource> openGpsdSource(const eval::PositionSourceChoice& choice,
                                               comm::PumpedMainThread& mainThread,
                                               PositionSource::FixHandler onFix,
                                               PositionSource::GoneHandler onGone);

}  // namespace linktest
