/*
 * Describes a serial port from its name by searching the enumerated ports for the same node. The
 * path parameter is ignored here, and an rfc2217 URL skips the search.
 */
#include "archive/port_identity.h"
#include "comm/port_enumeration.h"

namespace archive {

PortIdentity identifyPort(std::string_view portName, const std::filesystem::path&) noexcept {
    PortIdentity identity;
    try {
        identity.name = portName;
        identity.deviceName = identity.name;
        if (portName.starts_with("rfc2217://")) {
            identity.rfc2217Url = identity.name;
            return identity;
        }
        for (const comm::PortInfo& port : comm::listSerialPorts()) {
            // Without a matching port the USB fields stay empty and the device name remains the
            // given one.
            if (port.node != identity.name)
                continue;
            // An empty system name must not replace it.
            if (!port.systemName.empty())
                identity.deviceName = port.systemName;
            identity.usbVendor = port.vendor;
            identity.usbProduct = port.product;
            identity.usbSerial = port.serial;
        }
    } catch (...) {
        // What could not be learnt stays empty; the name alone still identifies the run's port.
    }
    return identity;
}

}  // namespace archive
