// The ttys of this machine as udev and sysfs describe them. Only metadata is read; no device
// is opened.
#include <libudev.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "system_ttys.h"

namespace comm {

namespace {

// One deleter for three libudev types: the overload for the pointer's type picks the matching
// unref call.
struct UdevRelease {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevRelease>;

// libudev returns null for a value that does not exist, and a std::string must not be built from
// null. The copy also lets the text outlive the device it came from.
std::string text(const char* value) {
    return value == nullptr ? std::string() : std::string(value);
}

std::string attribute(udev_device* device, const char* name) {
    return text(udev_device_get_sysattr_value(device, name));
}

// "usb" for anything on a USB device, else the subsystem of the device right behind the tty;
// empty for virtual ttys, which have none. Returned parents belong to their child.
std::string busOf(udev_device* tty) {
    // Searches all ancestors, because the direct parent of a USB tty may belong to another
    // subsystem, such as usb-serial, which the port filter would not take for USB.
    if (udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device") != nullptr)
        return "usb";
    udev_device* parent = udev_device_get_parent(tty);
    return parent == nullptr ? std::string() : text(udev_device_get_subsystem(parent));
}

// The identity strings belong to the USB device itself, some levels above the tty. For a tty that
// is not on USB the fields stay empty.
void readUsbIdentity(udev_device* tty, TtyRecord& record) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    if (usb == nullptr)
        return;
    record.vendor = attribute(usb, "manufacturer");
    record.product = attribute(usb, "product");
    record.serial = attribute(usb, "serial");
    record.vendorId = attribute(usb, "idVendor");
    record.productId = attribute(usb, "idProduct");
}

TtyRecord recordOf(udev_device* tty) {
    TtyRecord record;
    record.name = text(udev_device_get_sysname(tty));
    record.node = text(udev_device_get_devnode(tty));
    record.bus = busOf(tty);
    record.uartType = attribute(tty, "type");
    // A tty without this attribute reads as empty and so is not marked as a console.
    record.isConsole = attribute(tty, "console") == "Y";
    readUsbIdentity(tty, record);
    return record;
}

// The attribute is a list separated by spaces: "tty0 ttyS0" gives two names. If the console device
// cannot be found the set is empty, and the port filter has only each tty's own flag to go by.
std::set<std::string> activeConsoles(udev* context) {
    std::set<std::string> names;
    const UdevPtr<udev_device> console(
        udev_device_new_from_subsystem_sysname(context, "tty", "console"));
    if (!console)
        return names;
    std::istringstream active(attribute(console.get(), "active"));
    for (std::string name; active >> name;)
        names.insert(name);
    return names;
}

std::vector<TtyRecord> allTtys(udev* context) {
    std::vector<TtyRecord> ttys;
    const UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context));
    // The null check must come first, as the calls after it use the pointer. A failure gives an
    // empty list, which the caller cannot tell from a machine without ttys.
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0)
        return ttys;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        const UdevPtr<udev_device> tty(
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        // A device unplugged since the scan comes back as null, and a tty without a device node
        // has nothing to open; both are skipped.
        if (tty && udev_device_get_devnode(tty.get()) != nullptr)
            ttys.push_back(recordOf(tty.get()));
    }
    return ttys;
}

// The links udev makes for USB serial devices, whether or not its database is readable here.
std::map<std::string, std::string> stableNames() {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> names;
    std::error_code error;
    // With the error argument a missing directory, as when no USB serial device is plugged in,
    // gives an empty loop instead of an exception.
    for (const fs::directory_entry& link : fs::directory_iterator("/dev/serial/by-id", error)) {
        // Resolves a relative link such as "../../ttyUSB0" to "/dev/ttyUSB0", the form in which
        // nodes are compared. A dangling link sets the error and is left out.
        const fs::path target = fs::canonical(link.path(), error);
        if (!error)
            names[link.path().string()] = target.string();
    }
    return names;
}

}  // namespace

SystemTtys readSystemTtys() {
    SystemTtys system;
    // Declared here so that it outlives the devices made from it; the records hold copies and stay
    // valid after it is released.
    const UdevPtr<udev> context(udev_new());
    if (!context)
        return system;
    system.ttys = allTtys(context.get());
    system.consoles = activeConsoles(context.get());
    system.stableNames = stableNames();
    return system;
}

// Reads the system afresh on each call, so a newly plugged device shows up the next time.
std::vector<PortInfo> listSerialPorts() {
    return serialPorts(readSystemTtys());
}

}  // namespace comm
