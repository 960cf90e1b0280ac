// Any pattern either formats to a name or is refused with CommError; nothing else may happen.
// The first four bytes give the port number.
#include <cstdint>
#include <cstring>
#include <string>

#include "comm/comm_error.h"
#include "device_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t portNum = 0;
    if (size >= 4) {
        std::memcpy(&portNum, data, 4);
        data += 4;
        size -= 4;
    }
    if (portNum < 0)
        portNum = -(portNum + 1);
    const std::string pattern(reinterpret_cast<const char*>(data), size);
    try {
        const std::string name = comm::formatDeviceName(pattern, portNum);
        // At most one number of at most 64 characters takes the place of its placeholder.
        if (name.size() > pattern.size() + 64)
            __builtin_trap();
    } catch (const comm::CommError&) {
    }
    return 0;
}
