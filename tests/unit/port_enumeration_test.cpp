// Which ttys count as serial ports, on made-up machines; and that reading this machine's udev
// view never offers what must not be offered, whatever devices it has.
#include <gtest/gtest.h>

#include "posix/system_ttys.h"

namespace {

using comm::SystemTtys;
using comm::TtyRecord;

// The node follows from the name, so "ttyS1" gives "/dev/ttyS1". Bus and UART type stay empty
// unless given, which is how a virtual tty looks here.
TtyRecord tty(const std::string& name, const std::string& bus = "", const std::string& type = "") {
    TtyRecord record;
    record.name = name;
    record.node = "/dev/" + name;
    record.bus = bus;
    record.uartType = type;
    return record;
}

// The UART type stays empty, so such a port can be offered only because of its bus.
TtyRecord usbAdapter(const std::string& name) {
    TtyRecord record = tty(name, "usb");
    record.vendor = "FTDI";
    record.product = "FT232R USB UART";
    record.serial = "A12345";
    record.vendorId = "0403";
    record.productId = "6001";
    return record;
}

TtyRecord uart(const std::string& name, const std::string& type, const std::string& bus = "pnp") {
    return tty(name, bus, type);
}

// With no vendor or serial, the description has nothing to put in parentheses and is just the
// product and the node.
TtyRecord usbModem(const std::string& name) {
    TtyRecord record = tty(name, "usb");
    record.product = "Modem";
    return record;
}

// A desktop PC: two USB adapters, one on-board 16550A, thirty ttyS entries without a UART,
// the console on a real UART, and the virtual ttys.
SystemTtys desktop() {
    SystemTtys system;
    system.ttys = {usbAdapter("ttyUSB0"),    usbModem("ttyACM0"), uart("ttyS1", "4"),
                   uart("ttyS0", "4"),       tty("tty0"),         tty("ptmx"),
                   tty("ttyprintk", "", "4")};
    // Type "0" marks an entry with no UART behind it. Number 10 is skipped because a real ttyS10
    // is added below, and the name would otherwise appear twice.
    for (int i = 2; i < 32; ++i)
        if (i != 10)
            system.ttys.push_back(uart("ttyS" + std::to_string(i), "0", "platform"));
    system.ttys.push_back(uart("ttyS10", "4", "pci"));
    // Consoles are listed by tty name, not by node path.
    system.consoles = {"tty0", "ttyS0"};
    system.stableNames = {
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0", "/dev/ttyUSB0"}};
    return system;
}

std::vector<std::string> nodes(const std::vector<comm::PortInfo>& ports) {
    std::vector<std::string> found;
    for (const comm::PortInfo& port : ports)
        found.push_back(port.node);
    return found;
}

TEST(PortEnumeration, OffersRealUartsThenUsbAdaptersButNoConsoleOrEmptyTtyS) {
    const std::vector<comm::PortInfo> ports = comm::serialPorts(desktop());
    // The USB ports stand first in the input but come last in the result. ttyS0 has a real UART
    // and is dropped as a console; ttyprintk has a UART type but no bus, and is dropped as well.
    EXPECT_EQ(nodes(ports), (std::vector<std::string>{"/dev/ttyS1", "/dev/ttyS10", "/dev/ttyACM0",
                                                      "/dev/ttyUSB0"}));
}

TEST(PortEnumeration, AConsoleIsLeftOutHoweverItIsMarked) {
    SystemTtys system;
    system.ttys = {uart("ttyS0", "4"), uart("ttyAMA0", "83", "amba"), usbAdapter("ttyUSB0")};
    // Two separate marks are tested: ttyAMA0 has the flag on its own record, ttyUSB0 is only named
    // in the console set. Either one is enough, and being a USB adapter does not help.
    system.ttys[1].isConsole = true;
    system.consoles = {"ttyUSB0"};
    EXPECT_EQ(nodes(comm::serialPorts(system)), std::vector<std::string>{"/dev/ttyS0"});
}

TEST(PortEnumeration, DescribesUsbAdaptersByTheirDescriptorsAndStableName) {
    const std::vector<comm::PortInfo> ports = comm::serialPorts(desktop());
    ASSERT_EQ(ports.size(), 4u);
    // Index 3 relies on the order ttyS1, ttyS10, ttyACM0, ttyUSB0, so a change in sorting moves
    // these checks to another port.
    const comm::PortInfo& adapter = ports[3];
    EXPECT_TRUE(adapter.usb);
    EXPECT_EQ(adapter.description(), "FT232R USB UART (FTDI, serial A12345) - /dev/ttyUSB0");
    EXPECT_EQ(adapter.preferredName(),
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
    EXPECT_EQ(ports[0].description(), "16550A UART - /dev/ttyS1");
    // A port without a stable link falls back to its node as the preferred name.
    EXPECT_EQ(ports[0].preferredName(), "/dev/ttyS1");
    EXPECT_EQ(ports[2].description(), "Modem - /dev/ttyACM0");
}

TEST(PortEnumeration, ThisMachineOffersNoConsoleAndNoTtySWithoutAUart) {
    const SystemTtys system = comm::readSystemTtys();
    // The ports depend on the machine, so the test checks rules instead of a fixed list. Each
    // offered port is matched to its tty record by node; on a machine that offers none, the loop
    // has nothing to check.
    for (const comm::PortInfo& port : comm::serialPorts(system)) {
        for (const TtyRecord& tty : system.ttys) {
            if (tty.node != port.node)
                continue;
            EXPECT_FALSE(tty.isConsole) << tty.node;
            EXPECT_EQ(system.consoles.count(tty.name), 0u) << tty.node;
            // A USB tty needs no UART type; any other must have one that is neither empty nor "0".
            EXPECT_TRUE(tty.bus == "usb" || (tty.uartType != "0" && !tty.uartType.empty()))
                << tty.node;
        }
    }
}

}  // namespace
