#include "eval/port_identity.h"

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
    PortIdentity identity;
    identity.device = device;
    const std::string name = fs::path(device).filename().string();
    if (name.empty() || device.find("://") != std::string::npos)
        return identity;
    std::error_code error;
    const fs::path deviceDir = fs::canonical(sysRoot / "class" / "tty" / name / "device", error);
    if (error)
        return identity;
    if (const fs::path timer = deviceDir / "latency_timer"; fs::exists(timer, error)) {
        try {
            identity.latencyTimerMs = std::stoi(firstLine(timer));
            identity.latencyTimerPath = timer;
        } catch (const std::exception&) {
            // An unreadable value says nothing; the figure stays unknown.
        }
    }
    const fs::path root = fs::canonical(sysRoot, error);
    // The USB device is the nearest directory above the tty's interface with an idVendor.
    for (fs::path dir = deviceDir; !error && dir.has_relative_path() && dir != root;
         dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", error)) {
            identity.usbVendor = firstLine(dir / "idVendor");
            identity.usbProduct = firstLine(dir / "idProduct");
            identity.usbSerial = firstLine(dir / "serial");
            break;
        }
    }
    return identity;
}

std::string latencyAdvice(const PortIdentity& identity) {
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
