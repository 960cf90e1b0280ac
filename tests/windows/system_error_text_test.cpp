// The system's text for a Windows error code, in the form the messages embed it.
#include <gtest/gtest.h>

#include "comm/device.h"
#include "win32/utf8.h"
#include "win32/windows_api.h"

namespace {

// Empty when the system has no text for the code, as FormatMessageW then returns 0. Inserts are
// ignored because no arguments are passed for them.
std::string rawSystemText(DWORD code) {
    wchar_t buffer[512];
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    return comm::win32::toUtf8(std::wstring_view(buffer, length));
}

TEST(SystemErrorText, IsTheSystemTextWithoutTrailingBlanksLineBreaksAndFullStops) {
    // The wording depends on the system's language, so the text is checked against the raw one:
    // "Access is denied.\r\n" must give "Access is denied".
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                       ERROR_SHARING_VIOLATION, ERROR_OPERATION_ABORTED}) {
        const std::string raw = rawSystemText(code);
        ASSERT_FALSE(raw.empty()) << code;
        const std::string text = comm::systemErrorText(static_cast<int>(code));
        // Also guards text.back() below, which needs a character.
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_EQ(raw.compare(0, text.size(), text), 0) << code << ": " << raw;
        EXPECT_EQ(raw.find_first_not_of(" .\r\n", text.size()), std::string::npos)
            << code << ": " << raw;
        EXPECT_EQ(std::string(" .\r\n").find(text.back()), std::string::npos) << code;
    }
}

TEST(SystemErrorText, CodeWithoutTextIsNamedByNumber) {
    // 0x3FFFFFF0 is 1073741824 - 16.
    EXPECT_EQ(comm::systemErrorText(0x3FFFFFF0), "Unknown error 1073741808");
}

TEST(Utf8, RoundTripsTextOutsideAscii) {
    const std::string text = "Gerät \xE2\x86\xB5 COM20";
    EXPECT_EQ(comm::win32::toUtf8(comm::win32::toWide(text)), text);
    // The 16 UTF-8 bytes become 13 UTF-16 units, as the two-byte ä and the three-byte arrow take
    // one each.
    EXPECT_EQ(comm::win32::toWide(text).size(), 13u);
}

}  // namespace
