// Floor calibrations kept per port, one small JSON file each, so that a profile or link test
// on that port later takes the same floor off without the loopback plug.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "eval/line_floor.h"
#include "eval/port_identity.h"

namespace eval {

/// $XDG_CONFIG_HOME/kl550r, else $HOME/.config/kl550r (on Windows %APPDATA%\kl550r); empty
/// when none of these is set.
std::filesystem::path calibrationDirectory();

/// The calibration as JSON: the port's identity, the adapter's latency timer, the floors.
std::string floorJson(const PortIdentity& identity, const LineFloor& floor);

/// Writes floor-<key>.json into `directory` (made if missing), through a temporary file so
/// that a calibration is never left half written. Returns the file. Throws
/// std::runtime_error when it cannot be written.
std::filesystem::path saveFloor(const std::filesystem::path& directory,
                                const PortIdentity& identity, const LineFloor& floor);

/// The calibration saved for this port; nothing if there is none or it cannot be read.
std::optional<LineFloor> loadFloor(const std::filesystem::path& directory,
                                   const PortIdentity& identity);

}  // namespace eval
