#include "backends.h"

namespace comm {

std::shared_ptr<Device> openDevice(const std::string& name, int& error) {
    static const std::string kRfc2217Scheme = "rfc2217://";
    if (name.starts_with(kRfc2217Scheme))
        return rfc2217::openRfc2217Device(name, error);
    return posix::openTtyDevice(name, error);
}

}  // namespace comm
