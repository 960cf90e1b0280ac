// Which port a floor calibration belongs to, and what Linux says about a USB-serial adapter
// behind it: vendor, product and serial from sysfs, and the latency timer of FTDI-type
// adapters, which alone can hold every received byte back for up to its value in ms.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace eval {

struct PortIdentity {
    std::string device;
    /// Empty unless the device is a USB adapter that sysfs describes.
    std::string usbVendor;
    std::string usbProduct;
    std::string usbSerial;
    /// The adapter's latency timer in ms (sysfs `latency_timer`), where it has one.
    std::optional<int> latencyTimerMs;
    /// Where the latency timer is set, for the advice.
    std::filesystem::path latencyTimerPath;

    /// A name for files: the USB ids where known (the same adapter in another socket keeps
    /// its calibration), else the device name; only letters, digits, '-', '_' and '.'.
    std::string key() const;
};

/// Reads what `sysRoot` (normally /sys) tells of `device` (/dev/ttyUSB0, ttyUSB0). A device
/// sysfs does not know (a network port, another OS) gives just its name. Never writes.
PortIdentity identifyPort(const std::string& device, const std::filesystem::path& sysRoot = "/sys");

/// Advice when the latency timer is above 1 ms: what it costs and how to lower it; empty
/// otherwise.
std::string latencyAdvice(const PortIdentity& identity);

}  // namespace eval
