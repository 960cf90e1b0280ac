// The registry's list of the machine's serial ports: under HKEY_LOCAL_MACHINE, the key
// HARDWARE\DEVICEMAP\SERIALCOMM, where each serial driver enters its device's name
// ("\Device\Serial0") with the port's name ("COM1") as a string value when it starts the port,
// and takes it out when the port goes (an adapter unplugged).
#pragma once

#include <string>

#include "comm/port_enumeration.h"
#include "windows_api.h"

namespace comm::win32 {

inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

/// The string values of the key `path` (UTF-8) under `root` as (value name, data), in the
/// registry's order, each datum up to its first NUL; values of other types are left out. Empty
/// when the key does not exist or may not be read. Reads only; throws nothing.
DeviceMap readDeviceMap(HKEY root = HKEY_LOCAL_MACHINE, const std::string& path = kSerialCommKey);

}  // namespace comm::win32
