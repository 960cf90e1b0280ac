/*
 * Chooses the backend by name: RFC 2217 names are tested first, all others go to the Windows
 * opener.
 */
#include "backends.h"
#include "comm_device.h"

namespace comm {

std::shared_ptr<Device> openDevice(const std::string& name, int& error) {
    if (rfc2217::isRfc2217Name(name))
        return rfc2217::openRfc2217Device(name);
    return win32::openCommDevice(name, error);
}

}  // namespace comm
