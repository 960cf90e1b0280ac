// Which device stands behind the port names the main window uses.
#pragma once

#include <string>

#include "comm/device.h"

namespace app {

/// An opener that opens `com1` for the name "COM1" and `com2` for "COM2" through `open`, and
/// passes any other name to `open` unchanged.
comm::DeviceOpener comPortOpener(std::string com1, std::string com2,
                                 comm::DeviceOpener open = comm::openDevice);

}  // namespace app
