// Which entries of the Windows registry's list of serial ports are offered, in which order and
// with which description, on made-up lists. Runs on Linux and under Wine: the decision is the
// same code on both.
#include <gtest/gtest.h>

#include "comm/port_enumeration.h"

namespace {

using comm::DeviceMap;

// Keeps the order of the ports, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> nodes(const std::vector<comm::PortInfo>& ports) {
    std::vector<std::string> found;
    for (const comm::PortInfo& port : ports)
        found.push_back(port.node);
    return found;
}

TEST(PortDeviceMap, OffersTheComPortsByNumberAndNothingElse) {
    struct Case {
        const char* what;
        DeviceMap entries;
        std::vector<std::string> nodes;
    };
    // Ports sort by their number: COM10 comes after COM3, where a text sort would put it right
    // after COM1. The number must be plain digits above zero, without a leading zero, sign or
    // trailing space, and a ten-digit one is refused too. A refused entry is skipped and does not
    // stop the valid ones around it, as COM7 shows.
    const Case cases[] = {
        {"by number, not by text or registry order",
         {{"\\Device\\VCP1", "COM10"},
          {"\\Device\\Serial0", "COM2"},
          {"\\Device\\VCP0", "COM3"},
          {"\\Device\\Serial1", "COM1"}},
         {"COM1", "COM2", "COM3", "COM10"}},
        {"no port name, or one COMn cannot lead to",
         {{"\\Device\\Serial0", ""},
          {"\\Device\\Serial1", "LPT1"},
          {"\\Device\\com0com10", "CNCA0"},
          {"\\Device\\Serial2", "COM"},
          {"\\Device\\Serial3", "COM0"},
          {"\\Device\\Serial4", "COM03"},
          {"\\Device\\Serial5", "COM3 "},
          {"\\Device\\Serial6", "COM-3"},
          {"\\Device\\Serial7", "COM1234567890"},
          {"\\Device\\Serial8", "COM7"}},
         {"COM7"}},
        {"names in any case, offered as Windows writes them",
         {{"\\Device\\Serial0", "com4"}, {"\\Device\\Serial1", "Com2"}},
         {"COM2", "COM4"}},
        {"one port per name", {{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM5"}}, {"COM5"}},
        {"an entry without a device name is still a port", {{"", "COM6"}}, {"COM6"}},
        {"an empty list", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nodes(comm::serialPortsFromDeviceMap(c.entries)), c.nodes) << c.what;
}

TEST(PortDeviceMap, OfTwoEntriesWithOneNameKeepsTheFirst) {
    const auto ports = comm::serialPortsFromDeviceMap(
        {{"\\Device\\Serial0", "COM5"}, {"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM1"}});
    // The list is indexed below, so a wrong size has to end the test here. COM1 sorts first, which
    // puts the surviving COM5 at index 1, and its systemName tells which of the two entries was
    // kept.
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1].systemName, "\\Device\\Serial0");
}

TEST(PortDeviceMap, RecognisesUsbAdaptersByTheirDriversDeviceNames) {
    struct Case {
        const char* deviceName;
        bool usb;
        std::string description;
    };
    // The driver is recognised by the whole device path without regard to case: \device\vcp2
    // counts as USB, while a bare VCP0 does not. The description repeats the path as the registry
    // spells it and leaves out the parentheses when there is no path.
    const Case cases[] = {
        {"\\Device\\VCP0", true, "USB serial adapter (FTDI, \\Device\\VCP0) - COM3"},
        {"\\Device\\USBSER000", true, "USB serial adapter (\\Device\\USBSER000) - COM3"},
        {"\\Device\\Silabser0", true,
         "USB serial adapter (Silicon Labs, \\Device\\Silabser0) - COM3"},
        {"\\Device\\ProlificSerial0", true,
         "USB serial adapter (Prolific, \\Device\\ProlificSerial0) - COM3"},
        {"\\device\\vcp2", true, "USB serial adapter (FTDI, \\device\\vcp2) - COM3"},
        {"\\Device\\Serial0", false, "UART (\\Device\\Serial0) - COM3"},
        {"\\Device\\com0com10", false, "Serial port (\\Device\\com0com10) - COM3"},
        {"\\Device\\BthModem0", false, "Serial port (\\Device\\BthModem0) - COM3"},
        {"VCP0", false, "Serial port (VCP0) - COM3"},
        {"", false, "Serial port - COM3"},
    };
    for (const Case& c : cases) {
        // The port name is the same in each case, so differences in the result come from the
        // device name alone.
        const auto ports = comm::serialPortsFromDeviceMap({{c.deviceName, "COM3"}});
        ASSERT_EQ(ports.size(), 1u) << c.deviceName;
        EXPECT_EQ(ports[0].usb, c.usb) << c.deviceName;
        EXPECT_EQ(ports[0].description(), c.description);
        // COM names are stable per device on Windows; the choice kept is the name itself.
        EXPECT_EQ(ports[0].preferredName(), "COM3");
    }
}

}  // namespace
