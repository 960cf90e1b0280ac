// The device backends that comm::openDevice chooses from by the form of the name.
#pragma once

#include <memory>
#include <string>

#include "comm/device.h"

namespace comm::posix {
std::shared_ptr<Device> openTtyDevice(const std::string& path, int& error);
}

namespace comm::rfc2217 {
std::shared_ptr<Device> openRfc2217Device(const std::string& url, int& error);
}
