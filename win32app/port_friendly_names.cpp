/*
 * Lists the present devices of the Ports class and pairs each one's port name, from its registry
 * key, with its friendly name. A device lacking either is left out, and if the list cannot be had
 * the map is empty.
 */
#include "port_friendly_names.h"

#include "win32_api.h"

#include <devguid.h>
#include <setupapi.h>

#include "wide_text.h"

namespace win32app {

namespace {

std::wstring portNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // This call reports failure with INVALID_HANDLE_VALUE, not with a null key.
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64]{};
    // The size is in bytes and leaves out the last character, which stays zero from the
    // initialisation and ends the string.
    DWORD size = sizeof(name) - sizeof(wchar_t);
    const LSTATUS status =
        ::RegGetValueW(key, nullptr, L"PortName", RRF_RT_REG_SZ, nullptr, name, &size);
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS ? name : L"";
}

std::wstring friendlyNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    wchar_t name[256]{};
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                             reinterpret_cast<BYTE*>(name),
                                             sizeof(name) - sizeof(wchar_t), nullptr))
        return {};
    return name;
}

}  // namespace

std::map<std::string, std::string> portFriendlyNames() {
    std::map<std::string, std::string> names;
    HDEVINFO devices =
        ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device{};
    // The Setup API checks this size, so it must be set before the enumeration.
    device.cbSize = sizeof(device);
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const std::wstring port = portNameOf(devices, device);
        std::wstring friendly = friendlyNameOf(devices, device);
        if (port.empty() || friendly.empty())
            continue;
        const std::wstring suffix = L" (" + port + L")";
        // "USB Serial Port (COM3)" has 22 characters and the suffix " (COM3)" 7, so 15 remain:
        // "USB Serial Port". A name that is nothing but the suffix stays whole.
        if (friendly.size() > suffix.size() &&
            friendly.compare(friendly.size() - suffix.size(), suffix.size(), suffix) == 0)
            friendly.resize(friendly.size() - suffix.size());
        names[narrow(port)] = narrow(friendly);
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return names;
}

}  // namespace win32app
