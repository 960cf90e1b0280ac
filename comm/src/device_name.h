// Substitutes the port number into a device name pattern such as "COM%d".
#pragma once

#include <cstdint>
#include <string>

namespace comm {

/// Accepts "%d" with an optional zero flag and width (at most one integer placeholder) and
/// "%%". Any other placeholder, a second integer placeholder or a width over 64 raises
/// CommError; the pattern is never handed to printf, so it can read nothing but portNum.
std::string formatDeviceName(const std::string& pattern, std::int32_t portNum);

}  // namespace comm
