#include "eval/usb_serial_sysfs.h"

#include <fstream>

namespace eval {
namespace {

namespace fs = std::filesystem;

std::string firstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace

UsbSerialSysfs readUsbSerialSysfs(const std::string& device, const fs::path& sysRoot) noexcept {
    UsbSerialSysfs found;
    try {
        found.ttyNode = device;
        if (device.find("://") != std::string::npos)
            return found;
        std::error_code error;
        if (const fs::path node = fs::canonical(device, error); !error)
            found.ttyNode = node.string();
        const std::string name = fs::path(found.ttyNode).filename().string();
        if (name.empty())
            return found;
        const fs::path deviceDir =
            fs::canonical(sysRoot / "class" / "tty" / name / "device", error);
        if (error)
            return found;
        if (const fs::path timer = deviceDir / "latency_timer"; fs::exists(timer, error)) {
            try {
                found.latencyTimerMs = std::stoi(firstLine(timer));
                found.latencyTimerPath = timer;
            } catch (const std::exception&) {
                // An unreadable value says nothing; the figure stays unknown.
            }
        }
        const fs::path root = fs::canonical(sysRoot, error);
        // The USB device is the nearest directory above the tty's interface (the usb-serial
        // port for ttyUSB, the interface for ttyACM) with an idVendor.
        for (fs::path dir = deviceDir; !error && dir.has_relative_path() && dir != root;
             dir = dir.parent_path()) {
            if (fs::exists(dir / "idVendor", error)) {
                found.vendorId = firstLine(dir / "idVendor");
                found.productId = firstLine(dir / "idProduct");
                found.manufacturer = firstLine(dir / "manufacturer");
                found.product = firstLine(dir / "product");
                found.serial = firstLine(dir / "serial");
                break;
            }
        }
    } catch (...) {
        // What could not be learnt stays empty; the name alone still names the port.
    }
    return found;
}

}  // namespace eval
