// The serial ports this machine really has: USB adapters (ttyUSB, ttyACM) and UARTs with a
// real chip behind them, never a console and never one of the legacy ttyS entries whose UART
// is unknown (most of /dev/ttyS0..31 on a PC). Nothing here opens a device: what is known
// comes from udev and sysfs.
//
// The decision which tty is a port is a pure function of what the system reports
// (SystemTtys), so it can be tested with any made-up machine.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace comm {

/// What the system reports about one tty device.
struct TtyRecord {
    std::string name;  ///< kernel name, e.g. "ttyUSB0"
    std::string node;  ///< device node, e.g. "/dev/ttyUSB0"
    /// The bus of the device behind the tty ("usb", "platform", "pnp", "pci", ...); empty for a
    /// tty with no device behind it (virtual consoles, pseudo-terminals).
    std::string bus;
    /// The serial core's UART type number ("0" when no UART answered); empty for ttys that are
    /// no UART port (USB ACM, virtual ttys).
    std::string uartType;
    bool isConsole = false;  ///< the kernel prints its console on it
    // USB adapters: from the USB device's descriptors.
    std::string vendor;
    std::string product;
    std::string serial;
    std::string vendorId;
    std::string productId;
};

/// Every tty the system reports, the names of the active consoles, and the stable names of
/// /dev/serial/by-id (link path -> the node it points to).
struct SystemTtys {
    std::vector<TtyRecord> ttys;
    std::set<std::string> consoles;
    std::map<std::string, std::string> stableNames;
};

struct PortInfo {
    std::string node;        ///< "/dev/ttyUSB0"
    std::string stableName;  ///< "/dev/serial/by-id/usb-FTDI_…-if00-port0", or empty
    bool usb = false;
    std::string vendor;
    std::string product;
    std::string serial;

    /// One line for a list: "FT232R USB UART (FTDI, Serial A12345) – /dev/ttyUSB0", or
    /// "UART 16550A – /dev/ttyS0" style for on-board ports.
    std::string description() const;
    /// The name to keep as the user's choice: the stable name where there is one.
    std::string preferredName() const { return stableName.empty() ? node : stableName; }
};

/// The serial ports among `system`'s ttys: on-board UARTs first, then USB adapters, each in
/// the natural order of their names (ttyS2 before ttyS10).
std::vector<PortInfo> serialPorts(const SystemTtys& system);

/// What udev and sysfs report on this machine. Reads metadata only; opens no device. Returns
/// an empty record when udev is not available.
SystemTtys readSystemTtys();

/// serialPorts(readSystemTtys()).
std::vector<PortInfo> listSerialPorts();

}  // namespace comm
