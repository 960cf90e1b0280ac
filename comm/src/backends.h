// The device backends that comm::openDevice chooses from by the form of the name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "comm/device.h"

namespace comm::posix {
std::shared_ptr<Device> openTtyDevice(const std::string& path, int& error);
}

namespace comm::rfc2217 {
/// True for "rfc2217://..." in any mix of cases.
bool isRfc2217Name(std::string_view name);
/// Raises CommError with the reason when the device cannot be opened.
std::shared_ptr<Device> openRfc2217Device(const std::string& url);
}  // namespace comm::rfc2217
