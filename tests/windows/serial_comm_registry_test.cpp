// The registry reader behind the Windows port list, on a key of the test's own under
// HKEY_CURRENT_USER that it fills and removes again; the machine's list under
// HKEY_LOCAL_MACHINE is never touched.
#include <gtest/gtest.h>

#include <algorithm>

#include "win32/serial_comm_registry.h"
#include "win32/utf8.h"

namespace {

using comm::DeviceMap;
using comm::win32::readDeviceMap;

// Shared by runs that overlap, so each run works in a subkey and removes this parent only when it
// is empty.
constexpr const wchar_t* kTestsKey = L"Software\\kl550r-tests";

// A key of this process's own under HKEY_CURRENT_USER, removed with everything in it at the end.
class TestKey {
  public:
    // The process id keeps parallel runs apart, and a tree left under a reused id is deleted
    // first. Two of these alive in one process would share one path, the second wiping the first's
    // values.
    TestKey()
        : path_(std::wstring(kTestsKey) + L"\\serialcomm-" +
                std::to_wstring(::GetCurrentProcessId())) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        const LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0,
                                                 KEY_SET_VALUE, nullptr, &key_, nullptr);
        // EXPECT, because ASSERT returns from the function, which a constructor does not allow;
        // after a failure key_ stays null and set() reports it.
        EXPECT_EQ(status, ERROR_SUCCESS);
    }
    // The handle goes first: Windows keeps a deleted key until its last handle is closed.
    ~TestKey() {
        ::RegCloseKey(key_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kTestsKey);  // only if no other run uses it
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    std::string path() const { return comm::win32::toUtf8(path_); }

    // `bytes` of the text, so that a value can be stored without its terminating NUL.
    void setString(const std::wstring& name, const std::wstring& text, std::size_t bytes) {
        set(name, REG_SZ, text.c_str(), bytes);
    }
    // Counts the terminating NUL: COM10 is stored as 6 * 2 = 12 bytes, an empty text as 2.
    void setString(const std::wstring& name, const std::wstring& text) {
        setString(name, text, (text.size() + 1) * sizeof(wchar_t));
    }
    // A failed ASSERT leaves only this function; the calling test carries on.
    void set(const std::wstring& name, DWORD type, const void* data, std::size_t bytes) {
        const LSTATUS status = ::RegSetValueExW(
            key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes));
        ASSERT_EQ(status, ERROR_SUCCESS);
    }

  private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

// The registry promises no order for its values, so both sides are sorted before they are
// compared.
DeviceMap sorted(DeviceMap values) {
    std::sort(values.begin(), values.end());
    return values;
}

TEST(SerialCommRegistry, ReadsTheStringValuesOfTheKeyAsUtf8) {
    TestKey key;
    key.setString(L"\\Device\\VCP0", L"COM10");
    // Stored as 8 bytes with no NUL, which the registry permits; the reader must neither drop the
    // 2 nor read past it.
    const std::wstring noNul = L"COM2";
    key.setString(L"\\Device\\Serial0", noNul, noNul.size() * sizeof(wchar_t));
    key.setString(L"\\Device\\Ger\u00e4t0", L"COM3");
    // 8 + 300 = 308 characters, more than a name buffer of MAX_PATH (260) would hold.
    const std::wstring longName = L"\\Device\\" + std::wstring(300, L'x');
    key.setString(longName, L"COM4");
    key.setString(L"\\Device\\Serial1", L"");
    // The only value that is not a string: six are set and five expected.
    const DWORD number = 5;
    key.set(L"\\Device\\Serial2", REG_DWORD, &number, sizeof number);

    const DeviceMap expected = {{"\\Device\\Ger\xc3\xa4t0", "COM3"},
                                {"\\Device\\Serial0", "COM2"},
                                {"\\Device\\Serial1", ""},
                                {"\\Device\\VCP0", "COM10"},
                                {comm::win32::toUtf8(longName), "COM4"}};
    EXPECT_EQ(sorted(readDeviceMap(HKEY_CURRENT_USER, key.path())), sorted(expected));
}

TEST(SerialCommRegistry, WhatItReadsBecomesThePortList) {
    TestKey key;
    key.setString(L"\\Device\\VCP0", L"COM10");
    key.setString(L"\\Device\\Serial0", L"COM2");
    key.setString(L"\\Device\\Serial1", L"LPT1");
    const auto ports = comm::serialPortsFromDeviceMap(readDeviceMap(HKEY_CURRENT_USER, key.path()));
    // ASSERT, since the lines below index both entries; LPT1 is the one left out.
    ASSERT_EQ(ports.size(), 2u);
    // COM2 comes before COM10, though as plain text COM10 would sort first.
    EXPECT_EQ(ports[0].description(), "UART (\\Device\\Serial0) - COM2");
    EXPECT_EQ(ports[1].description(), "USB serial adapter (FTDI, \\Device\\VCP0) - COM10");
}

TEST(SerialCommRegistry, AKeyThatDoesNotExistReadsAsAnEmptyList) {
    std::string path;
    {
        // Its destructor removes the key at the end of the block, leaving a path that did exist.
        TestKey gone;
        path = gone.path();
    }
    EXPECT_TRUE(readDeviceMap(HKEY_CURRENT_USER, path).empty());
    EXPECT_TRUE(readDeviceMap(HKEY_CURRENT_USER, path + "\\deeper").empty());
}

}  // namespace
