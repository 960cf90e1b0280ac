// Which entries of the Windows registry's list of serial ports are ports, and what is behind
// them, decided from the entries alone: the same code on every OS, so that made-up lists test
// it on Linux and under Wine alike.
#include <algorithm>
#include <cctype>

#include "comm/port_enumeration.h"

namespace comm {

namespace {

// COM1 to COM999999999: enough for any numbering Windows gives, small enough for a long.
constexpr std::size_t kMaxNumberDigits = 9;

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The n of a port named "COMn" (letters in any case, n from 1 without leading zeros); 0 for
// any other name. Drivers may give a port any name, but "COMn" only ever leads to a COMn.
long comNumber(const std::string& portName) {
    const std::string digits = portName.substr(std::min<std::size_t>(3, portName.size()));
    if (!startsWithNoCase(portName, "COM") || digits.empty() || digits.size() > kMaxNumberDigits ||
        digits.front() == '0' || !std::all_of(digits.begin(), digits.end(), isDigit))
        return 0;
    return std::stol(digits);
}

struct UsbDriver {
    const char* devicePrefix;
    const char* vendor;  // empty where the driver serves many makers' devices
};

// USB-serial drivers recognised by the device names they give their ports. This is a best
// guess from the name alone: the registry's list says nothing else about the hardware, and a
// driver not named here reads as a plain serial port.
constexpr UsbDriver kUsbDrivers[] = {
    {"\\Device\\VCP", "FTDI"},                 // FTDI's virtual COM port driver
    {"\\Device\\USBSER", ""},                  // Windows' own CDC-ACM driver (usbser.sys)
    {"\\Device\\Silabser", "Silicon Labs"},    // CP210x
    {"\\Device\\ProlificSerial", "Prolific"},  // PL2303
};

// The serial driver's own ports: UARTs on the board or on a card.
constexpr const char* kUartPrefix = "\\Device\\Serial";

const UsbDriver* usbDriverOf(const std::string& deviceName) {
    for (const UsbDriver& driver : kUsbDrivers) {
        if (startsWithNoCase(deviceName, driver.devicePrefix))
            return &driver;
    }
    return nullptr;
}

PortInfo portOf(const std::string& deviceName, long number) {
    PortInfo port;
    port.node = "COM" + std::to_string(number);
    port.systemName = deviceName;
    const UsbDriver* usb = usbDriverOf(deviceName);
    port.usb = usb != nullptr;
    port.vendor = port.usb ? usb->vendor : "";
    if (port.usb)
        port.product = "USB serial adapter";
    else
        port.product = startsWithNoCase(deviceName, kUartPrefix) ? "UART" : "Serial port";
    return port;
}

using NumberedDevice = std::pair<long, const std::string*>;

// The device names of the "COMn" entries by n; of two entries with one n, the first.
std::vector<NumberedDevice> numberedDevices(const DeviceMap& deviceMap) {
    std::vector<NumberedDevice> found;
    for (const auto& [deviceName, portName] : deviceMap) {
        if (const long number = comNumber(portName); number != 0)
            found.emplace_back(number, &deviceName);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto sameNumber = [](const auto& a, const auto& b) { return a.first == b.first; };
    found.erase(std::unique(found.begin(), found.end(), sameNumber), found.end());
    return found;
}

}  // namespace

std::vector<PortInfo> serialPortsFromDeviceMap(const DeviceMap& deviceMap) {
    std::vector<PortInfo> ports;
    for (const auto& [number, deviceName] : numberedDevices(deviceMap))
        ports.push_back(portOf(*deviceName, number));
    return ports;
}

}  // namespace comm
