#include <fstream>

#include "archive/port_identity.h"

namespace archive {
namespace {

namespace fs = std::filesystem;

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The USB device a tty hangs from: the nearest folder above the tty's device (the usb-serial
// port for ttyUSB, the interface for ttyACM) that has the descriptors' idVendor.
fs::path usbDeviceOf(const fs::path& ttyDevice) {
    std::error_code error;
    fs::path folder = fs::canonical(ttyDevice, error);
    for (int level = 0; !error && level < 6 && folder.has_relative_path(); ++level) {
        if (fs::exists(folder / "idVendor", error))
            return folder;
        folder = folder.parent_path();
    }
    return {};
}

}  // namespace

PortIdentity identifyPort(std::string_view portName, const fs::path& sysfsRoot) noexcept {
    PortIdentity identity;
    try {
        identity.name = portName;
        identity.deviceName = identity.name;
        if (portName.starts_with("rfc2217://")) {
            identity.rfc2217Url = identity.name;
            return identity;
        }
        std::error_code error;
        const fs::path node = fs::canonical(identity.name, error);
        if (!error)
            identity.deviceName = node.string();
        const fs::path usb = usbDeviceOf(sysfsRoot / "class" / "tty" /
                                         fs::path(identity.deviceName).filename() / "device");
        if (usb.empty())
            return identity;
        identity.usbVendorId = firstLine(usb / "idVendor");
        identity.usbProductId = firstLine(usb / "idProduct");
        identity.usbVendor = firstLine(usb / "manufacturer");
        identity.usbProduct = firstLine(usb / "product");
        identity.usbSerial = firstLine(usb / "serial");
    } catch (...) {
        // What could not be learnt stays empty; the name alone still identifies the run's port.
    }
    return identity;
}

}  // namespace archive
