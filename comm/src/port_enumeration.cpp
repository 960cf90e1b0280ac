// Which ttys are serial ports, decided from what the system reports about them.
#include <algorithm>
#include <cctype>
#include <tuple>

#include "comm/port_enumeration.h"

namespace comm {

namespace {

constexpr const char* kUnknownUart = "0";

bool isUsb(const TtyRecord& tty) {
    return tty.bus == "usb";
}

// A UART port whose chip answered; "0" is the serial core's "unknown", which is what a ttyS
// entry without hardware reports.
bool hasRealUart(const TtyRecord& tty) {
    return !tty.uartType.empty() && tty.uartType != kUnknownUart && !tty.bus.empty();
}

// Either sign of a console is enough to rule a tty out: its own flag, or its name in the
// system-wide set. The check comes before the bus check, so a USB adapter that serves as a console
// is left out too.
bool isPort(const TtyRecord& tty, const SystemTtys& system) {
    if (tty.isConsole || system.consoles.count(tty.name) != 0)
        return false;
    return isUsb(tty) || hasRealUart(tty);
}

std::string uartName(const std::string& type) {
    static const std::map<std::string, std::string> kNames = {
        {"1", "8250"},  {"2", "16450"},   {"3", "16550"}, {"4", "16550A"},
        {"6", "16650"}, {"7", "16650V2"}, {"8", "16750"},
    };
    // Type "4" gives "16550A UART"; a number that is not in the table, such as "5", gives plain
    // "UART".
    const auto found = kNames.find(type);
    return found == kNames.end() ? "UART" : found->second + " UART";
}

// "ttyS10" sorts after "ttyS2": the letters, then the number that ends the name.
std::tuple<std::string, long, std::string> naturalKey(const std::string& name) {
    // For "ttyS10" the scan stops at 4, which gives the key {"ttyS", 10, "ttyS10"}.
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0)
        --digits;
    const std::string number = name.substr(digits);
    // Nine digits fit even a 32-bit long, so std::stol cannot throw. A name without a number gets
    // -1 and sorts before number 0; a longer number gets -1 too, and the full name at the end of
    // the key still tells such names apart.
    const long value = number.empty() || number.size() > 9 ? -1 : std::stol(number);
    return {name.substr(0, digits), value, name};
}

// Compares whole paths, so the link targets must already be resolved to the form of the node, such
// as "/dev/ttyUSB0". Of several links to one node the first in the container's order wins; without
// a link the result is empty.
std::string stableNameOf(const std::string& node, const SystemTtys& system) {
    for (const auto& [link, target] : system.stableNames) {
        if (target == node)
            return link;
    }
    return {};
}

void appendDetail(std::string& details, const std::string& detail) {
    if (!detail.empty())
        details += (details.empty() ? "" : ", ") + detail;
}

PortInfo portOf(const TtyRecord& tty, const SystemTtys& system) {
    PortInfo port;
    port.node = tty.node;
    port.stableName = stableNameOf(tty.node, system);
    port.usb = isUsb(tty);
    port.vendor = port.usb ? tty.vendor : std::string();
    port.product = port.usb ? tty.product : uartName(tty.uartType);
    port.serial = tty.serial;
    return port;
}

}  // namespace

// With product "Adapter", vendor "Maker", serial "A1" and node "/dev/ttyUSB0" this gives "Adapter
// (Maker, serial A1) - /dev/ttyUSB0". The parentheses go when there are no details.
std::string PortInfo::description() const {
    std::string text = product.empty() ? (usb ? "USB serial adapter" : "UART") : product;
    std::string details;
    appendDetail(details, vendor);
    // An empty serial is passed on as it is, so that appendDetail drops it instead of showing the
    // bare word "serial".
    appendDetail(details, serial.empty() ? serial : "serial " + serial);
    appendDetail(details, systemName);
    if (!details.empty())
        text += " (" + details + ")";
    return text + " - " + node;
}

std::vector<PortInfo> serialPorts(const SystemTtys& system) {
    // Pointers into system.ttys, which stays unchanged during the call, so sorting moves no
    // records.
    std::vector<const TtyRecord*> found;
    for (const TtyRecord& tty : system.ttys) {
        if (isPort(tty, system))
            found.push_back(&tty);
    }
    // false sorts before true, so on-board UARTs come ahead of USB ports, each group in natural
    // name order.
    std::sort(found.begin(), found.end(), [](const TtyRecord* a, const TtyRecord* b) {
        return std::make_tuple(isUsb(*a), naturalKey(a->name)) <
               std::make_tuple(isUsb(*b), naturalKey(b->name));
    });
    std::vector<PortInfo> ports;
    for (const TtyRecord* tty : found)
        ports.push_back(portOf(*tty, system));
    return ports;
}

}  // namespace comm
