// The names Windows' Device Manager shows for the serial ports ("USB Serial Port (COM3)"), by
// port name, from the Setup API's list of present devices of the Ports class. Ports without a
// Plug and Play device (and every port under Wine) have none. Reads properties only; opens no
// device.
#pragma once

#include <map>
#include <string>

namespace win32app {

/// Port name ("COM3") -> the device's friendly name, without the "(COM3)" it ends with.
std::map<std::string, std::string> portFriendlyNames();

}  // namespace win32app
