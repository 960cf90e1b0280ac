// The port list on Windows: the registry's list of serial ports, read value by value.
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "serial_comm_registry.h"
#include "utf8.h"

namespace comm::win32 {

namespace {

struct KeyClose {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

// A value that grows between sizing the buffers and reading it is read again, a few times.
constexpr int kReadAttempts = 3;

Key openKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, toWide(path).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return nullptr;
    return Key(key);
}

struct ValueSizes {
    DWORD nameChars = 0;  // without the terminating NUL
    DWORD dataBytes = 0;
};

ValueSizes largestValue(HKEY key) {
    ValueSizes sizes;
    ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &sizes.nameChars, &sizes.dataBytes, nullptr, nullptr);
    return sizes;
}

// REG_SZ data as stored: the terminating NUL is usually part of it, but need not be.
std::string textOf(const std::vector<BYTE>& data, DWORD bytes) {
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    return toUtf8(std::wstring_view(text.c_str()));
}

LSTATUS readValueOnce(HKEY key, DWORD index, DeviceMap& values) {
    const ValueSizes sizes = largestValue(key);
    std::wstring name(sizes.nameChars + 1, L'\0');
    std::vector<BYTE> data(sizes.dataBytes + sizeof(wchar_t));
    auto nameChars = static_cast<DWORD>(name.size());
    auto dataBytes = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    const LSTATUS status = ::RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type,
                                           data.data(), &dataBytes);
    if (status == ERROR_SUCCESS && type == REG_SZ)
        values.emplace_back(toUtf8(std::wstring_view(name.data(), nameChars)),
                            textOf(data, dataBytes));
    return status;
}

LSTATUS readValue(HKEY key, DWORD index, DeviceMap& values) {
    LSTATUS status = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < kReadAttempts && status == ERROR_MORE_DATA; ++attempt)
        status = readValueOnce(key, index, values);
    return status;
}

}  // namespace

DeviceMap readDeviceMap(HKEY root, const std::string& path) {
    DeviceMap values;
    const Key key = openKey(root, path);
    if (!key)
        return values;
    DWORD index = 0;
    while (readValue(key.get(), index, values) == ERROR_SUCCESS)
        ++index;
    return values;
}

}  // namespace comm::win32

namespace comm {

std::vector<PortInfo> listSerialPorts() {
    return serialPortsFromDeviceMap(win32::readDeviceMap());
}

}  // namespace comm
