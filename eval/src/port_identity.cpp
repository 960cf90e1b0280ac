/*
 * Reads what sysfs tells about a serial port's USB adapter and derives two texts from it.
 * identifyPort fills a PortIdentity, key turns that into a name fit for a file, and latencyAdvice
 * turns its latency timer into a hint for the user. An empty vendor id marks a port without USB
 * data.
 */
#include "eval/port_identity.h"

#include "eval/usb_serial_sysfs.h"

namespace eval {
namespace {

namespace fs = std::filesystem;

// Works byte by byte: /dev/ttyUSB0 becomes _dev_ttyUSB0, and a UTF-8 letter of two bytes becomes
// two underscores.
std::string fileSafe(const std::string& text) {
    std::string safe;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        safe += plain ? c : '_';
    }
    return safe.empty() ? std::string("port") : safe;
}

}  // namespace

std::string PortIdentity::key() const {
    if (!usbVendor.empty())
        return fileSafe("usb-" + usbVendor + "-" + usbProduct + "-" + usbSerial);
    return fileSafe(device);
}

PortIdentity identifyPort(const std::string& device, const fs::path& sysRoot) {
    const UsbSerialSysfs sysfs = readUsbSerialSysfs(device, sysRoot);
    PortIdentity identity;
    identity.device = device;
    identity.usbVendor = sysfs.vendorId;
    identity.usbProduct = sysfs.productId;
    identity.usbSerial = sysfs.serial;
    identity.latencyTimerMs = sysfs.latencyTimerMs;
    identity.latencyTimerPath = sysfs.latencyTimerPath;
    return identity;
}

std::string latencyAdvice(const PortIdentity& identity) {
    // An unknown timer and one already at 1 ms both give an empty text, as there is nothing to
    // lower.
    if (!identity.latencyTimerMs || *identity.latencyTimerMs <= 1)
        return {};
    const std::string ms = std::to_string(*identity.latencyTimerMs);
    const std::string path = identity.latencyTimerPath.string();
    return "the adapter's latency timer is " + ms +
           " ms: received bytes and line changes may wait up to " + ms +
           " ms in the adapter. Lower it to 1 ms as root: echo 1 > " + path +
           " (until it is plugged in again), or for good with a udev rule: "
           "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
           "ATTR{latency_timer}=\"1\"\n";
}

}  // namespace eval
