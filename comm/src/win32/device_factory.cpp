#include "comm/device.h"
#include "comm_device.h"

namespace comm {

// Windows builds reach local COM ports only; a remote port's name ("rfc2217://…") is refused
// with ERROR_NOT_SUPPORTED.
std::shared_ptr<Device> openDevice(const std::string& name, int& error) {
    if (name.starts_with("rfc2217://")) {
        error = ERROR_NOT_SUPPORTED;
        return nullptr;
    }
    return win32::openCommDevice(name, error);
}

}  // namespace comm
