/*
 * Gives the component's device error constants their errno values on POSIX systems.
 */
#include <cerrno>

#include "comm/device.h"

namespace comm {

const int kDeviceGone = ENODEV;
const int kDeviceClosed = EBADF;
const int kDeviceBadArgument = EINVAL;

}  // namespace comm
