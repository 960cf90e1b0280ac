// UTF-8 (the core's texts) to and from UTF-16 (the Win32 API's).
#pragma once

#include <string>

namespace win32app {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
std::wstring widen(const std::u16string& utf16);

}  // namespace win32app
