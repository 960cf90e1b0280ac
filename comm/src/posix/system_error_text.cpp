#include <cstring>

#include "comm/device.h"
#include "system_text.h"

namespace comm {

std::string systemErrorText(int code) {
    char buffer[256];
    // GNU strerror_r returns the text, which need not be in buffer.
    return trimSystemText(::strerror_r(code, buffer, sizeof buffer));
}

}  // namespace comm
