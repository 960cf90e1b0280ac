/*
 * Expands a device name pattern in one pass, copying plain text and raising CommError at the first
 * placeholder it does not accept.
 */
#include "device_name.h"

#include <cctype>

#include "comm/comm_error.h"

namespace comm {

namespace {

constexpr std::size_t kMaxWidth = 64;

[[noreturn]] void badPattern(const std::string& pattern, const std::string& why) {
    throw CommError("Invalid device name pattern \"" + pattern + "\": " + why,
                    CommErrorKind::DeviceName);
}

// The width is a minimum: 12 at width 4 becomes "0012" with zero fill, while 12345 is kept whole.
std::string padded(std::int32_t value, std::size_t width, bool zeroFill) {
    std::string digits = std::to_string(value);
    if (digits.size() >= width)
        return digits;
    return std::string(width - digits.size(), zeroFill ? '0' : ' ') + digits;
}

}  // namespace

std::string formatDeviceName(const std::string& pattern, std::int32_t portNum) {
    std::string out;
    bool numberUsed = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        std::size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        // Only the first 0 is the flag; later digits, zeros included, belong to the width.
        const bool zeroFill = j < pattern.size() && pattern[j] == '0';
        if (zeroFill)
            ++j;
        std::size_t width = 0;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) {
            width = width * 10 + static_cast<std::size_t>(pattern[j] - '0');
            // Checked after each digit, so the width never exceeds 649 and cannot overflow,
            // however many digits follow.
            if (width > kMaxWidth)
                badPattern(pattern, "the width of %d is limited to 64");
            ++j;
        }
        // A lone "%" at the end of the pattern is refused here too.
        if (j >= pattern.size() || pattern[j] != 'd')
            badPattern(pattern, "only %d (with an optional width) and %% are allowed");
        if (numberUsed)
            badPattern(pattern, "the port number can be placed only once");
        numberUsed = true;
        out += padded(portNum, width, zeroFill);
        // Leaves `i` on the 'd'; the loop's increment steps past it.
        i = j;
    }
    return out;
}

}  // namespace comm
