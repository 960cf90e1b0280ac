/*
 * Picks the backend by name; only the tty one is given `error`.
 */
#include "backends.h"

namespace comm {

std::shared_ptr<Device> openDevice(const std::string& name, int& error) {
    if (rfc2217::isRfc2217Name(name))
        return rfc2217::openRfc2217Device(name);
    return posix::openTtyDevice(name, error);
}

}  // namespace comm
