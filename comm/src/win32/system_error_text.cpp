#include "windows_api.h"

#include "comm/device.h"
#include "system_text.h"
#include "utf8.h"

namespace comm {

// FormatMessageW in the user's language, converted to UTF-8. Codes without a text read
// "Unknown error N", as on Linux.
std::string systemErrorText(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return "Unknown error " + std::to_string(code);
    std::string text = win32::toUtf8(std::wstring_view(buffer, length));
    ::LocalFree(buffer);
    return trimSystemText(std::move(text));
}

}  // namespace comm
