/*
 * Converts text between UTF-8 and UTF-16, leaving empty input to an early return because the API
 * rejects a length of zero.
 */
#include "wide_text.h"

#include "win32_api.h"

namespace win32app {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty())
        return {};
    // The first call only measures. With an explicit length no terminator is counted: "ü" is two
    // bytes and gives size 1.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(std::size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

std::wstring widen(const std::u16string& utf16) {
    // Copies unit by unit, since wchar_t is 16 bits on Windows; surrogate pairs stay intact.
    return std::wstring(utf16.begin(), utf16.end());
}

}  // namespace win32app
