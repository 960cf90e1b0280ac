/*
 * Describes a serial port from its name, with the USB details read from sysfs. An rfc2217 URL is
 * kept as given and skips that lookup.
 */
#include "archive/port_identity.h"
#include "eval/usb_serial_sysfs.h"

namespace archive {

PortIdentity identifyPort(std::string_view portName,
                          const std::filesystem::path& sysfsRoot) noexcept {
    PortIdentity identity;
    // An exception leaving a noexcept function would end the program, so it stops here; fields
    // already set, the name first, keep their values.
    try {
        identity.name = portName;
        identity.deviceName = identity.name;
        if (portName.starts_with("rfc2217://")) {
            identity.rfc2217Url = identity.name;
            return identity;
        }
        const eval::UsbSerialSysfs sysfs = eval::readUsbSerialSysfs(identity.name, sysfsRoot);
        identity.deviceName = sysfs.ttyNode;
        identity.usbVendorId = sysfs.vendorId;
        identity.usbProductId = sysfs.productId;
        identity.usbVendor = sysfs.manufacturer;
        identity.usbProduct = sysfs.product;
        identity.usbSerial = sysfs.serial;
    } catch (...) {
        // What could not be learnt stays empty; the name alone still identifies the run's port.
    }
    return identity;
}

}  // namespace archive
