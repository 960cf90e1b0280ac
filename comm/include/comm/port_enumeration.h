// The serial ports this machine really has. Nothing here opens a device.
// - Linux: USB adapters (ttyUSB, ttyACM) and UARTs with a real chip behind them, never a
//   console and never one of the legacy ttyS entries whose UART is unknown (most of
//   /dev/ttyS0..31 on a PC); what is known comes from udev and sysfs.
// - Windows: the ports of the registry's list of serial ports, the key
//   HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, where each serial driver enters its
//   device with the port's name.
//
// Which entries are ports is decided by pure functions of what the system reports
// (SystemTtys, DeviceMap), so both can be tested with any made-up machine on any OS.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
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
    std::string node;        ///< the name to open: "/dev/ttyUSB0"; "COM3" on Windows
    std::string stableName;  ///< "/dev/serial/by-id/usb-FTDI_…-if00-port0", or empty
    bool usb = false;
    std::string vendor;
    std::string product;
    std::string serial;
    /// The OS's own name of the device behind the port where it says more than the node:
    /// "\Device\VCP0" on Windows; empty on Linux.
    std::string systemName;

    /// One line for a list: "FT232R USB UART (FTDI, serial A12345) - /dev/ttyUSB0",
    /// "16550A UART - /dev/ttyS0" for on-board ports, "USB serial adapter (FTDI, \Device\VCP0)
    /// - COM3" on Windows.
    std::string description() const;
    /// The name to keep as the user's choice: the stable name where there is one.
    std::string preferredName() const { return stableName.empty() ? node : stableName; }
};

/// The serial ports among `system`'s ttys: on-board UARTs first, then USB adapters, each in
/// the natural order of their names (ttyS2 before ttyS10).
std::vector<PortInfo> serialPorts(const SystemTtys& system);

/// The entries of the Windows registry's list of serial ports, in the registry's order: the
/// device's name ("\Device\Serial0", "\Device\VCP0") and the port's name ("COM3").
using DeviceMap = std::vector<std::pair<std::string, std::string>>;

/// The "COMn" ports among `deviceMap`'s entries, by their number (COM2 before COM10); node is
/// the port's name ("COM3"), which the Windows backend opens. Entries whose port name is no
/// "COMn" are left out, and of two entries with one name the first is kept.
std::vector<PortInfo> serialPortsFromDeviceMap(const DeviceMap& deviceMap);

/// The serial ports this machine has now, from udev (Linux) or the registry (Windows): an empty
/// list where the system has no source to tell. Reads metadata only; opens no device.
std::vector<PortInfo> listSerialPorts();

}  // namespace comm
