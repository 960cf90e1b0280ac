// Conversions between the component's UTF-8 strings and the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace comm::win32 {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace comm::win32
