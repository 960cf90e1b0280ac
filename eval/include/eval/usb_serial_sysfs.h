// What Linux's sysfs says about the USB-serial adapter behind a tty: its ids and descriptor
// strings, and the latency timer of FTDI-type adapters. The one reader for the floor
// calibration's port key and the run archive's port identity.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace eval {

struct UsbSerialSysfs {
    /// The tty node behind `device` where it is a link (/dev/serial/by-id/… → /dev/ttyUSB0);
    /// `device` itself otherwise.
    std::string ttyNode;
    /// All empty unless sysfs knows the tty as a USB device.
    std::string vendorId;   // idVendor: "0403"
    std::string productId;  // idProduct: "6001"
    std::string manufacturer;
    std::string product;
    std::string serial;
    /// The adapter's latency timer in ms and where it is set, where it has one.
    std::optional<int> latencyTimerMs;
    std::filesystem::path latencyTimerPath;
};

/// Reads what `sysRoot` (normally /sys) tells of `device` (/dev/ttyUSB0, ttyUSB0, a link to
/// one). A network port or a device sysfs does not know gives just the names. Never writes,
/// never throws.
UsbSerialSysfs readUsbSerialSysfs(const std::string& device,
                                  const std::filesystem::path& sysRoot = "/sys") noexcept;

}  // namespace eval
