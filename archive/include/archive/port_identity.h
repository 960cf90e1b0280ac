// What can be learnt about the port a run used, from its name alone, without opening it: the
// device a link points to, the USB adapter's vendor, product and serial number where the system
// tells them, the address of a network port.
#pragma once

#include <filesystem>
#include <string_view>

#include "archive/run_record.h"

namespace archive {

/// Linux reads /sys (or `sysfsRoot`, for tests); Windows asks the port list. Never throws.
PortIdentity identifyPort(std::string_view portName,
                          const std::filesystem::path& sysfsRoot = "/sys") noexcept;

}  // namespace archive
