/*
 * Gives the component's device error constants their values as Win32 error codes.
 */
#include "windows_api.h"

#include "comm/device.h"

namespace comm {

const int kDeviceGone = ERROR_DEV_NOT_EXIST;
const int kDeviceClosed = ERROR_INVALID_HANDLE;
const int kDeviceBadArgument = ERROR_INVALID_PARAMETER;

}  // namespace comm
